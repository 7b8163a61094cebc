# 64-bit Windows programs (x86_64).
set(KESTRIN_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
