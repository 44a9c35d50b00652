# 32-bit ARM Linux, for every Raspberry Pi that runs Raspberry Pi OS 32-bit,
# down to the Pi Zero and Pi 1 (ARM1176: ARMv6 with VFP), and for Debian's
# 32-bit ARM ports (the .deb is armhf; the .tar.gz runs on armel too).
# Built with Debian's armel toolchain (g++-arm-linux-gnueabi).
#
# Why armel, though the package is for armhf: the program is static, so it
# carries its C and C++ libraries, and Debian's armhf libraries are ARMv7
# (Thumb-2) code: linked in, they stop an ARM1176 with SIGILL before main
# (tried: qemu-arm-static -cpu arm1176). Debian's armel libraries are ARMv5TE
# code, which every later ARM core runs; the program is built for the same
# baseline, soft-float calling convention (it does no floating point, and a
# static program's calling convention is its own business). It starts under
# qemu-arm-static -cpu arm1176 (Pi Zero/1), cortex-a7 (Pi 2) and max.
#
# ARMv5TE code reads its thread pointer and does atomic operations through
# the kernel's user helpers (__kuser_get_tls at 0xffff0fe0), as every armel
# program does; 32-bit ARM kernels and arm64 kernels running 32-bit programs
# provide them unless built without CONFIG_KUSER_HELPERS.
#
# Linked -static, not static-pie: Debian's glibc for 32-bit ARM has no
# static-pie start-up (rcrt1.o), see cmake/Hardening.cmake. Linked with lld
# in the order of link/startup.order, as on x86-64 and arm64: start-up runs
# code on 51-52 pages of 4 KiB (24 of 16 KiB), against 79-83 (32-33) with
# lld unordered and 76-80 (32-33) with GNU ld 2.40 (distinct code pages in
# qemu-arm-static -cpu arm1176 -d exec,nochain, no input and "5"). lld also
# aligns the segments for 64 KiB pages, which arm64 kernels running the
# program may use; GNU ld aligns them for 4 KiB. There is no RELR to ask
# for: a program at a fixed address has no relative relocations.
#
# The linux-armv6 leg runs it on the Pi Zero/1's core (arm1176) and on the
# Pi 2's ARMv7 core (cortex-a7): its row in CMakePresets.json.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(GREETING_CROSS_TRIPLE arm-linux-gnueabi)
set(GREETING_CROSS_EMULATOR qemu-arm-static)
# The Debian package is for armhf, the architecture of Raspberry Pi OS
# 32-bit and of Debian's armhf port; the static program does not mind that
# their libraries follow another calling convention.
set(GREETING_DEB_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)

# The download's name says which processors it starts on: ARMv6 and later.
set(GREETING_PLATFORM linux-armv6)
