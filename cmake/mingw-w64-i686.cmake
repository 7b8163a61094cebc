# 32-bit Windows programs (i686).
set(KESTRIN_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
