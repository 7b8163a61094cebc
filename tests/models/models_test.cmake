# The model list in each of its forms, from small lists: which rows go where,
# in which order, with the escapes each form needs so that every text arrives
# unchanged; and the faults that must stop the build with a message naming
# the line.
#   cmake -DGENERATOR=KestrinModels.cmake -DWORK=folder -P models_test.cmake
if(NOT GENERATOR OR NOT WORK)
  message(FATAL_ERROR "usage: cmake -DGENERATOR=<KestrinModels.cmake> -DWORK=<folder> -P models_test.cmake")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# generate(NAME TEXT): runs the generator on a list; sets rc, wxi, linuxIds,
# udev, mac (the files' texts) and out (its messages).
function(generate name text)
  file(WRITE "${WORK}/${name}.txt" "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DMODELS=${WORK}/${name}.txt -DOUTPUT_DIR=${WORK}/${name}
                          -P ${GENERATOR}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(result ${result} PARENT_SCOPE)
  # CMake wraps its messages to the terminal's width: one blank for each break.
  string(REGEX REPLACE "[ \n]+" " " out "${out}")
  set(out "${out}" PARENT_SCOPE)
  foreach(form rc:sendrel_models.rc wxi:ModelList.wxi linuxIds:builtin_devices.h
               udev:70-kestrin-pen.rules mac:receiver_models_table.h)
    string(REPLACE ":" ";" form "${form}")
    list(GET form 0 var)
    list(GET form 1 file)
    set(content "")
    if(EXISTS "${WORK}/${name}/${file}")
      file(READ "${WORK}/${name}/${file}" content)
      # Semicolons (from the XML escapes) would split CMake's lists.
      string(REPLACE ";" "<semicolon>" content "${content}")
    endif()
    set(${var} "${content}" PARENT_SCOPE)
  endforeach()
endfunction()

function(fail what)
  message(SEND_ERROR "${what}")
  set_property(GLOBAL APPEND PROPERTY failures "${what}")
endfunction()
function(expect what text pattern)
  if(NOT text MATCHES "${pattern}")
    fail("${what}: no match for ${pattern} in:\n${text}")
  endif()
endfunction()
function(expect_not what text pattern)
  if(text MATCHES "${pattern}")
    fail("${what}: unexpected ${pattern} in:\n${text}")
  endif()
endfunction()

# --- a good list ------------------------------------------------------------
generate(good [=[
# comment, then a blank line

vid_aaaa&pid_0001   yes  yes  2:Second
  vid_bbbb&pid_0002 no   yes  -
[x]<y>&zzzzz        yes  no   -
VID_CCCC&PID_000C   yes  yes  1:First
]=])
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the good list was refused:\n${out}")
endif()
# The Windows forms: string resources from 111 in list order, Windows rows only.
expect("string table" "${rc}" "111 \"vid_aaaa&pid_0001\"\n    112 \"\\[x\\]<y>&zzzzz\"\n    113 \"VID_CCCC&PID_000C\"\nEND")
expect_not("string table" "${rc}" "bbbb")
# The installer's values: XML escapes, then its own brackets.
expect("installer" "${wxi}" "Name=\"Model1\" Type=\"string\" Value=\"vid_aaaa&amp<semicolon>pid_0001\" KeyPath=\"yes\"")
expect("installer" "${wxi}" "Name=\"Model2\" Type=\"string\" Value=\"\\[\\\\\\[\\]x\\[\\\\\\]\\]&lt<semicolon>y&gt<semicolon>&amp<semicolon>zzzzz\" />")
expect("installer" "${wxi}" "Name=\"Model3\" Type=\"string\" Value=\"VID_CCCC&amp<semicolon>PID_000C\" />\n</Include>")
# The Linux forms: Linux rows in order; a udev line only for vid_xxxx&pid_xxxx,
# in the kernel's upper-case hex.
expect("Linux list" "${linuxIds}" "L\"vid_aaaa&pid_0001\",\n    L\"vid_bbbb&pid_0002\",\n    L\"VID_CCCC&PID_000C\",\n}")
expect("udev" "${udev}" "KERNELS==\"\\*:AAAA:0001\\.\\*\", TAG\\+=\"uaccess\"\n# vid_bbbb&pid_0002\n.*KERNELS==\"\\*:BBBB:0002\\.\\*\".*KERNELS==\"\\*:CCCC:000C\\.\\*\"")
# The Mac table: in the Mac agent's order, not the list's.
expect("Mac table" "${mac}" "{0xCCCC, 0x000C, \"Could not create First matching dictionary.\"},\n    {0xAAAA, 0x0001, \"Could not create Second matching dictionary.\"},\n}")

# --- faults: each stops the generator, naming the line ------------------------
set(head "vid_aaaa&pid_0001 yes yes 1:A\nvid_bbbb&pid_0002 yes yes 2:B\n")
set(faults
  "short ID|vid_1&pid_ yes yes -|good.txt:3: device ID 'vid_1&pid_' must have 11 to 99"
  "three columns|vid_cccc&pid_0003 yes yes|four columns expected"
  "quote in an ID|vid_cccc\"pid_0003 yes yes -|may hold only printable"
  "backslash in an ID|vid_cccc\\\\pid_0003 yes yes -|may hold only printable"
  "bad flag|vid_cccc&pid_0003 maybe yes -|the windows column is yes or no"
  "bad Mac column|vid_cccc&pid_0003 yes yes 3|the mac column is N:NAME or -"
  "Mac model without numbers|vendor-c-product-3 yes yes 3:C|not vid_xxxx&pid_xxxx"
  "the same model twice|VID_AAAA&pid_0001 yes yes -|stands twice"
  "a third Mac model|vid_cccc&pid_0003 yes yes 3:C|serves exactly two models")
foreach(row IN LISTS faults)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 what)
  list(GET row 1 line)
  list(GET row 2 message)
  string(REPLACE "good.txt:3" "fault.txt:3" message "${message}")
  generate(fault "${head}${line}\n")
  if(result EQUAL 0)
    fail("${what}: accepted")
  endif()
  expect("${what}" "${out}" "${message}")
endforeach()

generate(ten "vid_1111&pid_0001 yes yes 1:A\nvid_1111&pid_0002 yes yes 2:B\nvid_1111&pid_0003 yes yes -\nvid_1111&pid_0004 yes yes -\nvid_1111&pid_0005 yes yes -\nvid_1111&pid_0006 yes yes -\nvid_1111&pid_0007 yes yes -\nvid_1111&pid_0008 yes yes -\nvid_1111&pid_0009 yes yes -\nvid_1111&pid_0010 yes yes -\n")
expect("ten Windows models" "${out}" "ten.txt:10: the Windows agent reads at most nine models")

get_property(failures GLOBAL PROPERTY failures)
if(failures)
  list(LENGTH failures count)
  message(FATAL_ERROR "${count} expectation(s) failed")
endif()
message(STATUS "model list forms as expected")
