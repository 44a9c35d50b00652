# 64-bit ARM Linux (arm64), cross-compiled with Debian's GNU toolchain:
# Raspberry Pi OS 64-bit, ARM laptops and servers.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(GREETING_CROSS_TRIPLE aarch64-linux-gnu)
set(GREETING_CROSS_EMULATOR qemu-aarch64-static)
set(GREETING_DEB_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
