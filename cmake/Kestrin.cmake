# Helpers shared by the folders' CMakeLists.

# GoogleTest: Debian's packaged library on the host; built from Debian's source
# package (/usr/src/googletest) for the Windows build.
macro(kestrin_find_gtest)
  if(NOT TARGET GTest::gtest_main)
    if(CMAKE_CROSSCOMPILING)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
      add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    else()
      find_package(GTest REQUIRED)
    endif()
  endif()
endmacro()

# Word size of this build's Windows programs, and so of the Wine that runs them.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KESTRIN_WINE_BITS 64)
else()
  set(KESTRIN_WINE_BITS 32)
endif()

# A test that runs a Windows program under the test run's Wine (prefix and
# virtual display set up by the wine fixture). COMMAND is as for add_test;
# a target name as first word is run through the emulator. Status 77 means
# skipped: this machine cannot run the build's programs (tests/support/wine/wine-lib.sh).
function(kestrin_add_wine_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "COMMAND;LABELS" ${ARGN})
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED wine
    RESOURCE_LOCK wine
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "wine;${ARG_LABELS}"
    SKIP_RETURN_CODE 77
    ENVIRONMENT "KESTRIN_WINE_STATE=${KESTRIN_WINE_STATE};KESTRIN_WINE_BITS=${KESTRIN_WINE_BITS}")
endfunction()

# A GoogleTest program of portable tests: each test case on its own in the
# host build; the whole program under Wine in the Windows build.
function(kestrin_add_unit_tests target)
  if(CMAKE_CROSSCOMPILING)
    kestrin_add_wine_test(${target}_wine COMMAND ${target})
  else()
    include(GoogleTest)
    gtest_discover_tests(${target})
  endif()
endfunction()

# Code that ships in the Windows programs: their own files and the portable
# rules they link. It uses none of the compiled parts of the C++ standard
# library (strings, containers, streams, exceptions, RTTI), which would bring
# the library's runtime along, a few hundred KB; the size tests
# (tests/wine/sendrel/program_size.sh) keep it so. Compiled for size, without
# exceptions or type information. The host build compiles it as usual.
function(kestrin_shipped_code)
  if(WIN32)
    foreach(target IN LISTS ARGN)
      target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -Os)
    endforeach()
  endif()
endfunction()

# A Windows program that ships: its code as above, and a linker map beside it
# (Program.exe.map), whose "Archive member included to satisfy reference by
# file (symbol)" part shows what each library part was taken for.
function(kestrin_shipped_program target)
  kestrin_shipped_code(${target})
  target_link_options(${target} PRIVATE "LINKER:-Map=$<TARGET_FILE:${target}>.map")
endfunction()
