# 64-bit RISC-V Linux (riscv64, for RV64GC: Debian's baseline; boards such
# as the VisionFive 2 running Debian or Ubuntu), cross-compiled with
# Debian's GNU toolchain (g++-riscv64-linux-gnu).
#
# Linked -static, not static-pie: Debian's glibc for riscv64 has no
# static-pie start-up (rcrt1.o). Linked with GNU ld, not lld: lld 14 cannot
# link objects that leave linker relaxation to the linker, and glibc's static
# archives are built that way (lld 15 learned it), so the program keeps the
# order GNU ld picks (start-up runs code on 58-60 pages of 4 KiB); GNU ld
# 2.40 has no symbol-ordering file, and no RELR for RISC-V, which a program
# at a fixed address does not need. Both are found by trying in
# cmake/Hardening.cmake, so a later toolchain that can do either gets it.
# RISC-V Linux runs with 4 KiB pages, which GNU ld aligns for. GCC 12 has no
# control-flow protection for RISC-V, and its -fstack-clash-protection
# probes only run-time stack allocations here (large frames from GCC 14).
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(GREETING_CROSS_TRIPLE riscv64-linux-gnu)
set(GREETING_CROSS_EMULATOR qemu-riscv64-static)
set(GREETING_DEB_ARCHITECTURE riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
