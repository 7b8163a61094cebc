# Writes the installer's model list (a WiX include file) from the agent's
# resource script, so that the models are written down in one place only.
#   cmake -DRC=Sendrel.rc -DOUT=ModelList.wxi -P ModelList.cmake
#
# The agent's built-in list is string resources 111 to 119 in identifier
# order. Each becomes one value of the SupportedDevices key, named "Model"
# and its place in the list (Model1, Model2, ...). The agent reads the values
# in the registry's enumeration order: Wine enumerates by name, Windows in the
# order the values were created, and the installer writes them in the order
# of their row identifiers, so name and row identifier both follow the list.

if(NOT RC OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DRC=<resource script> -DOUT=<include file> -P ModelList.cmake")
endif()

file(STRINGS "${RC}" lines)
set(entries "")
foreach(line IN LISTS lines)
  # A string table line: identifier, white space, quoted text.
  if(line MATCHES "^[ \t]*(11[1-9])[ \t]+\"([^\"]*)\"")
    list(APPEND entries "${CMAKE_MATCH_1}")
    set(text_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()
list(SORT entries COMPARE NATURAL)
list(REMOVE_DUPLICATES entries)
if(NOT entries)
  message(FATAL_ERROR "${RC}: no model strings (identifiers 111 to 119) found")
endif()

set(xml "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n")
string(APPEND xml "<!-- Made by ModelList.cmake from ${RC}; do not edit. -->\n<Include>\n")
set(place 0)
foreach(id IN LISTS entries)
  math(EXPR place "${place} + 1")
  set(text "${text_${id}}")
  # XML escapes first, then the installer's own formatting brackets.
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(ASCII 1 open)
  string(ASCII 2 close)
  string(REPLACE "[" "${open}" text "${text}")
  string(REPLACE "]" "${close}" text "${text}")
  string(REPLACE "${open}" "[\\[]" text "${text}")
  string(REPLACE "${close}" "[\\]]" text "${text}")
  set(keypath "")
  if(place EQUAL 1)
    set(keypath " KeyPath=\"yes\"")
  endif()
  string(APPEND xml "  <RegistryValue Id=\"Model${place}\" Root=\"HKLM\""
    " Key=\"Software\\Kestrin Technologies\\SupportedDevices\""
    " Name=\"Model${place}\" Type=\"string\" Value=\"${text}\"${keypath} />\n")
endforeach()
string(APPEND xml "</Include>\n")

# Rewrite only on a change, so the package is not rebuilt needlessly.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL xml)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${xml}")
