# Cross-compiles for Linux on another processor with Debian's GNU toolchain
# (g++-<triple>, which brings that processor's glibc). Included by the
# per-processor toolchain files, which first name the processor's facts:
#   CMAKE_SYSTEM_PROCESSOR     the processor
#   GREETING_CROSS_TRIPLE      Debian's GNU triple for it (g++-<triple>)
#   GREETING_CROSS_EMULATOR    the qemu-user program that runs its programs
#                              here (Debian package qemu-user-static)
#   GREETING_DEB_ARCHITECTURE  the Debian architecture its .deb is for
# and, where the downloads' name is not linux-<processor>, GREETING_PLATFORM.
set(CMAKE_SYSTEM_NAME Linux)
foreach(fact IN ITEMS CMAKE_SYSTEM_PROCESSOR GREETING_CROSS_TRIPLE GREETING_CROSS_EMULATOR
                      GREETING_DEB_ARCHITECTURE)
    if(NOT ${fact})
        message(FATAL_ERROR "${CMAKE_PARENT_LIST_FILE} must set ${fact} before it includes "
                            "${CMAKE_CURRENT_LIST_FILE}")
    endif()
endforeach()

find_program(GREETING_CROSS_CXX ${GREETING_CROSS_TRIPLE}-g++)
if(NOT GREETING_CROSS_CXX)
    message(FATAL_ERROR
        "The ${CMAKE_SYSTEM_PROCESSOR} program is built with ${GREETING_CROSS_TRIPLE}-g++, which was "
        "not found. Install it (Debian: apt-get install g++-${GREETING_CROSS_TRIPLE}, or "
        "tools/install-deps.sh test).")
endif()
set(CMAKE_CXX_COMPILER ${GREETING_CROSS_CXX})

# What runs the target's programs on this machine (the tests, the package
# checks): qemu's user-mode emulation. Which emulated cores the tests run
# the program on is the leg's row in CMakePresets.json (GREETING_RUN_BY).
find_program(GREETING_CROSS_QEMU ${GREETING_CROSS_EMULATOR})
if(GREETING_CROSS_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${GREETING_CROSS_QEMU})
endif()

# The target's C library, its headers and its static archives, never this machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${GREETING_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A cross GCC looks for -fuse-ld=lld as ${GREETING_CROSS_TRIPLE}-ld.lld, which
# no Debian package installs; lld itself links every processor. Its own name
# in a folder of the build, given to GCC with -B, lets GCC find it (that
# folder holds nothing else, so no other tool is taken from it). Whether lld
# can link this processor's program is tried out by cmake/Hardening.cmake.
find_program(GREETING_CROSS_LLD ld.lld)
if(GREETING_CROSS_LLD)
    set(GREETING_CROSS_LLD_DIR ${CMAKE_BINARY_DIR}/cross-lld)
    file(MAKE_DIRECTORY ${GREETING_CROSS_LLD_DIR})
    file(CREATE_LINK ${GREETING_CROSS_LLD} ${GREETING_CROSS_LLD_DIR}/ld.lld SYMBOLIC)
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-B${GREETING_CROSS_LLD_DIR}/")
endif()
