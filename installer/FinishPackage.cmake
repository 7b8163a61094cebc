# Writes into a package that wixl made what wixl cannot say from
# KestrinPen.wxs (it knows no component conditions and no Secure properties):
#
#   component conditions  a component is installed only when its condition
#                         holds (Component.Condition)
#   secure properties     public properties that reach the installation's
#                         executing side also when the installing user is
#                         not an administrator, or an administrator without
#                         the elevated rights (SecureCustomProperties; wixl
#                         lists only the upgrade properties there)
#
#   cmake -DMSIBUILD=msibuild -DMSIINFO=msiinfo -DINPUT=wixl.msi -DOUTPUT=package.msi -P FinishPackage.cmake
#
# OUTPUT appears only once it is complete. A component named here that the
# package lacks stops the build.
cmake_policy(VERSION 3.25)

# Component|condition, one each.
set(component_conditions
  [[FollowScreen|FOLLOWSCREEN = "1" OR KestrinFollowScreenWritten]])
set(secure_properties FOLLOWSCREEN)

foreach(var MSIBUILD MSIINFO INPUT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "FinishPackage.cmake: -D${var}=... is required")
  endif()
endforeach()

set(work ${OUTPUT}.part)
file(COPY_FILE ${INPUT} ${work})

function(msi_table table out)
  execute_process(COMMAND ${MSIINFO} export ${work} ${table}
                  OUTPUT_VARIABLE rows RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "FinishPackage.cmake: msiinfo could not read the ${table} table of ${work}")
  endif()
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()

function(msi_query query)
  execute_process(COMMAND ${MSIBUILD} ${work} -q "${query}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "FinishPackage.cmake: msibuild failed on: ${query}")
  endif()
endfunction()

msi_table(Property properties)
set(secure "")
if(properties MATCHES "\nSecureCustomProperties\t([^\r\n]*)")
  set(secure ${CMAKE_MATCH_1})
endif()
foreach(property IN LISTS secure_properties)
  if(secure STREQUAL "")
    set(secure ${property})
  else()
    set(secure "${secure};${property}")
  endif()
endforeach()
if(properties MATCHES "\nSecureCustomProperties\t")
  msi_query("UPDATE `Property` SET `Value` = '${secure}' WHERE `Property` = 'SecureCustomProperties'")
else()
  msi_query("INSERT INTO `Property` (`Property`, `Value`) VALUES ('SecureCustomProperties', '${secure}')")
endif()

foreach(entry IN LISTS component_conditions)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} component)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${entry}" ${bar} -1 condition)
  msi_query("UPDATE `Component` SET `Condition` = '${condition}' WHERE `Component` = '${component}'")
endforeach()

# Read back: every condition in place, every secure property listed.
msi_table(Component components)
foreach(entry IN LISTS component_conditions)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} component)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${entry}" ${bar} -1 condition)
  # Component, ComponentId, Directory_, Attributes, Condition, KeyPath
  if(NOT components MATCHES "\n${component}\t[^\t\n]*\t[^\t\n]*\t[^\t\n]*\t([^\t\n]*)\t")
    message(FATAL_ERROR "FinishPackage.cmake: the package has no component ${component}")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL condition)
    message(FATAL_ERROR "FinishPackage.cmake: the condition of ${component} reads '${CMAKE_MATCH_1}', not '${condition}'")
  endif()
endforeach()
msi_table(Property properties)
foreach(property IN LISTS secure_properties)
  if(NOT properties MATCHES "\nSecureCustomProperties\t([^\r\n]*;)?${property}(;|\r?\n)")
    message(FATAL_ERROR "FinishPackage.cmake: ${property} is not among the secure properties")
  endif()
endforeach()

file(RENAME ${work} ${OUTPUT})
