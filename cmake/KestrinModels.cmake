# The receiver models (protocol/receiver-models.txt) in every form that needs
# them, made when the build is configured:
#
#   kestrin_models_generate(MODELS OUTPUT_DIR)
#     reads MODELS and writes into OUTPUT_DIR
#       sendrel_models.rc       the Windows agent's string table (111 and up)
#       ModelList.wxi           the installer's values Model1, Model2, ...
#       builtin_devices.h       the Linux agent's built-in list
#       70-kestrin-pen.rules    the Linux udev rule
#       receiver_models_table.h the Mac agent's table
#     A file is rewritten only when its text changes. A fault in MODELS stops
#     the configuration with a message naming its line.
#
# Run as a script it does the same, for the tests:
#   cmake -DMODELS=file -DOUTPUT_DIR=dir -P KestrinModels.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_policy(VERSION 3.25)
endif()

# One line of the list, checked; sets id, windows, linux, macOrder, macName,
# vid and pid (upper-case hex, empty when the ID is not vid_xxxx&pid_xxxx).
macro(_kestrin_models_parse_line line where)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(LENGTH fields count)
  if(NOT count EQUAL 4)
    message(FATAL_ERROR "${where}: four columns expected (device ID, windows, linux, mac), found ${count}")
  endif()
  list(GET fields 0 id)
  list(GET fields 1 windows)
  list(GET fields 2 linux)
  list(GET fields 3 mac)
  string(LENGTH "${id}" idLength)
  # The agents take a device ID string only when it is longer than 10
  # characters; the Windows agent reads at most 99 of it.
  if(idLength LESS_EQUAL 10 OR idLength GREATER 99)
    message(FATAL_ERROR "${where}: device ID '${id}' must have 11 to 99 characters")
  endif()
  if(NOT id MATCHES "^[!$-~]+$" OR id MATCHES "[\\\\]")
    message(FATAL_ERROR "${where}: device ID '${id}' may hold only printable characters, without \" \\ or #")
  endif()
  foreach(flag windows linux)
    if(NOT ${flag} MATCHES "^(yes|no)$")
      message(FATAL_ERROR "${where}: the ${flag} column is yes or no, not '${${flag}}'")
    endif()
  endforeach()
  set(vid "")
  set(pid "")
  if(id MATCHES "^[vV][iI][dD]_([0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F])&[pP][iI][dD]_([0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F])$")
    string(TOUPPER "${CMAKE_MATCH_1}" vid)
    string(TOUPPER "${CMAKE_MATCH_2}" pid)
  endif()
  set(macOrder "")
  set(macName "")
  if(mac MATCHES "^([1-9]):([A-Za-z0-9_-]+)$")
    set(macOrder ${CMAKE_MATCH_1})
    set(macName ${CMAKE_MATCH_2})
    if(vid STREQUAL "")
      message(FATAL_ERROR "${where}: the Mac agent matches vendor and product numbers; '${id}' is not vid_xxxx&pid_xxxx")
    endif()
  elseif(NOT mac STREQUAL "-")
    message(FATAL_ERROR "${where}: the mac column is N:NAME or -, not '${mac}'")
  endif()
endmacro()

function(_kestrin_models_write file text)
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${text}")
endfunction()

function(kestrin_models_generate models outputDir)
  if(NOT EXISTS "${models}")
    message(FATAL_ERROR "no model list at ${models}")
  endif()
  file(STRINGS "${models}" lines)
  get_filename_component(name "${models}" NAME)
  set(origin "Made from ${name} by cmake/KestrinModels.cmake; do not edit.")

  set(rc "// ${origin}\nSTRINGTABLE\nBEGIN\n")
  set(wxi "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- ${origin} -->\n<Include>\n")
  set(linuxIds "")
  set(udev "")
  set(macRows "")
  set(seen "")
  set(windowsCount 0)
  set(lineNumber 0)
  foreach(line IN LISTS lines)
    math(EXPR lineNumber "${lineNumber} + 1")
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    set(where "${models}:${lineNumber}")
    _kestrin_models_parse_line("${line}" "${where}")
    string(TOLOWER "${id}" folded)
    if(folded IN_LIST seen)
      message(FATAL_ERROR "${where}: device ID '${id}' stands twice in the list")
    endif()
    list(APPEND seen "${folded}")

    if(windows STREQUAL "yes")
      math(EXPR windowsCount "${windowsCount} + 1")
      if(windowsCount GREATER 9)
        message(FATAL_ERROR "${where}: the Windows agent reads at most nine models (string resources 111 to 119)")
      endif()
      math(EXPR resource "110 + ${windowsCount}")
      string(APPEND rc "    ${resource} \"${id}\"\n")
      # XML escapes first, then the installer's own formatting brackets.
      set(value "${id}")
      string(REPLACE "&" "&amp;" value "${value}")
      string(REPLACE "<" "&lt;" value "${value}")
      string(REPLACE ">" "&gt;" value "${value}")
      string(ASCII 1 open)
      string(ASCII 2 close)
      string(REPLACE "[" "${open}" value "${value}")
      string(REPLACE "]" "${close}" value "${value}")
      string(REPLACE "${open}" "[\\[]" value "${value}")
      string(REPLACE "${close}" "[\\]]" value "${value}")
      set(keypath "")
      if(windowsCount EQUAL 1)
        set(keypath " KeyPath=\"yes\"")
      endif()
      # Value names follow the list order: Wine enumerates values by name,
      # Windows in the order they were written (the installer writes them in
      # the order of their row identifiers, which is the same).
      string(APPEND wxi "  <RegistryValue Id=\"Model${windowsCount}\" Root=\"HKLM\""
        " Key=\"Software\\Kestrin Technologies\\SupportedDevices\""
        " Name=\"Model${windowsCount}\" Type=\"string\" Value=\"${value}\"${keypath} />\n")
    endif()

    if(linux STREQUAL "yes")
      string(APPEND linuxIds "    L\"${id}\",\n")
      if(vid STREQUAL "")
        message(WARNING "${where}: ${id} is not of the form vid_xxxx&pid_xxxx; it gets no udev rule")
      else()
        # The HID device's kernel name is BUS:VID:PID.N in upper-case hex, on any bus.
        string(APPEND udev
          "# ${id}\nSUBSYSTEM==\"hidraw\", SUBSYSTEMS==\"hid\", KERNELS==\"*:${vid}:${pid}.*\", TAG+=\"uaccess\"\n")
      endif()
    endif()

    if(NOT macOrder STREQUAL "")
      set(row_${macOrder} "    {0x${vid}, 0x${pid}, \"Could not create ${macName} matching dictionary.\"},\n")
      list(APPEND macRows ${macOrder})
    endif()
  endforeach()

  if(windowsCount EQUAL 0 OR linuxIds STREQUAL "")
    message(FATAL_ERROR "${models}: the Windows and the Linux agent each need at least one model")
  endif()
  list(SORT macRows)
  if(NOT macRows STREQUAL "1;2")
    message(FATAL_ERROR "${models}: the Mac agent serves exactly two models, numbered 1:NAME and 2:NAME")
  endif()

  string(APPEND rc "END\n")
  string(APPEND wxi "</Include>\n")
  _kestrin_models_write("${outputDir}/sendrel_models.rc" "${rc}")
  _kestrin_models_write("${outputDir}/ModelList.wxi" "${wxi}")
  _kestrin_models_write("${outputDir}/builtin_devices.h"
    "// ${origin}\n#pragma once\n\nstatic const wchar_t* const kBuiltInDeviceIds[] = {\n${linuxIds}};\n")
  _kestrin_models_write("${outputDir}/70-kestrin-pen.rules"
    "# Kestrin pen receivers: the logged-in user may open their hidraw nodes, so\n# that kestrin-agent, running as that user, can configure them.\n# ${origin}\n${udev}")
  _kestrin_models_write("${outputDir}/receiver_models_table.h"
    "// ${origin}\n// The Mac agent's two models, in the order it registers them.\nconstexpr ReceiverModel kReceiverModels[] = {\n${row_1}${row_2}};\n")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT MODELS OR NOT OUTPUT_DIR)
    message(FATAL_ERROR "usage: cmake -DMODELS=<list> -DOUTPUT_DIR=<folder> -P KestrinModels.cmake")
  endif()
  file(MAKE_DIRECTORY "${OUTPUT_DIR}")
  kestrin_models_generate("${MODELS}" "${OUTPUT_DIR}")
endif()
