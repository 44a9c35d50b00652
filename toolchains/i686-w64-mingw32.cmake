# 32-bit Windows (PE32, i386): the executable users download.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(GREETING_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
