# 64-bit Windows (PE32+, x86-64): the 32-bit program's twin, which this
# machine's wine64 can run.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(GREETING_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
