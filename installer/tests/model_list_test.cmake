# The installer's model list from a small resource script: which lines count,
# their order, and the escapes that make the package write each text
# unchanged: XML's, and the installer's for its formatting brackets. A leading
# number sign stays single: wixl itself escapes it for a string value.
#   cmake -DMODEL_LIST=ModelList.cmake -DWORK=folder -P model_list_test.cmake
if(NOT MODEL_LIST OR NOT WORK)
  message(FATAL_ERROR "usage: cmake -DMODEL_LIST=<ModelList.cmake> -DWORK=<folder> -P model_list_test.cmake")
endif()
file(MAKE_DIRECTORY "${WORK}")
set(rc "${WORK}/models.rc")
set(out "${WORK}/models.wxi")
file(WRITE "${rc}" [=[
STRINGTABLE
BEGIN
    113 "third"
    111 "vid_1&pid_2"
    110 "below the list"
    112 "[x]<y>"
    120 "above the list"
    115 "#7"
END
]=])
file(REMOVE "${out}")
execute_process(COMMAND ${CMAKE_COMMAND} -DRC=${rc} -DOUT=${out} -P ${MODEL_LIST}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ModelList.cmake failed: ${result}")
endif()

# One line "name|value" per row, in the order the rows stand.
string(CONCAT expected
  "Model1|vid_1&amp;pid_2\n"
  "Model2|[\\[]x[\\]]&lt;y&gt;\n"
  "Model3|third\n"
  "Model4|#7\n")
file(READ "${out}" text)
# Semicolons (from the XML escapes) would split CMake's lists: kept aside.
string(ASCII 1 semicolon)
string(REPLACE ";" "${semicolon}" text "${text}")
string(REGEX MATCHALL "<RegistryValue [^\n]*" rows "${text}")
set(got "")
foreach(row IN LISTS rows)
  if(NOT row MATCHES "Key=\"Software\\\\Kestrin Technologies\\\\SupportedDevices\"")
    message(SEND_ERROR "row outside the model key: ${row}")
  endif()
  string(REGEX MATCH "Name=\"([^\"]*)\" Type=\"string\" Value=\"([^\"]*)\"" row "${row}")
  string(APPEND got "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}\n")
endforeach()
string(REPLACE "${semicolon}" ";" got "${got}")
if(NOT got STREQUAL expected)
  message(FATAL_ERROR "model rows:\n${got}expected:\n${expected}")
endif()
message(STATUS "model list rows as expected")
