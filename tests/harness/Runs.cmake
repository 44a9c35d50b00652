# The ways a leg runs the target's programs here, and how every test keeps
# what it starts from outliving it.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/../wine-runtime/WineRuntime.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../x86-guest/Guest.cmake)

# What CTest starts through this dies with CTest, even when CTest itself is
# killed: the kernel sends it SIGKILL once its parent is gone. Every script
# that starts processes of its own starts them the same way.
set(GREETING_TIED setpriv --pdeathsig KILL --)
# The same, and what it starts ends with it too, daemons included (gpg's
# agent detaches itself): it runs as the first process of a process
# namespace of its own, and when that one ends, the kernel kills the rest.
# A user namespace lets a user who is not root make one.
set(GREETING_CONTAINED ${GREETING_TIED}
    unshare --user --map-root-user --pid --fork --kill-child --)

# The facts of a run (greeting_runs says what each holds).
set(_greeting_run_facts
    suffix launcher prefix_wine runner_launcher desktop guest_prefix slots fixtures environment)

# The ways a leg runs the target's programs here, from its row of the table
# (GREETING_RUN_BY, CMakePresets.json): the first word names the way, the
# rest its variants:
#   direct                  as they are (a native build)
#   emulator [CPU...]       under the toolchain's CMAKE_CROSSCOMPILING_EMULATOR,
#                           once on each CPU named (the first: the oldest the
#                           program must start on), or on the emulator's default
#   wine64                  under this machine's wine64, in a prefix of the build
#   guest PREFIX...         in the emulated x86 machine (x86-guest/), once in
#                           each of its Wine prefixes (win32, wow64)
# Sets, in the caller, greeting_run_way to the way, greeting_runs to the
# list of runs, and for each run R:
#   greeting_run_<R>_suffix       what the names of its tests end in ("" or ".R")
#   greeting_run_<R>_launcher     the command that runs a program of the target
#                                 where the runners run
#   greeting_run_<R>_prefix_wine  the Wine loader of its prefix, which runs
#                                 Windows' own programs (Windows runs only)
#   greeting_run_<R>_runner_launcher  the command that runs a test runner
#                                 there (the guest only; elsewhere here)
#   greeting_run_<R>_desktop      where its prefix's Wine runtime with a
#                                 display is (the guest only)
#   greeting_run_<R>_guest_prefix the guest's prefix it runs in (the guest only)
#   greeting_run_<R>_slots        the guest's two slots: two black-box cases run
#                                 there at once, and every other test takes
#                                 both, for Windows' console programs find
#                                 the program by name (the guest only)
#   greeting_run_<R>_fixtures, greeting_run_<R>_environment  what its tests need
# Where the way cannot work here, greeting_runs is empty and
# greeting_runs_missing says what is missing, with its Debian package: a
# group that runs the program asks for it (greeting_needs MISSING), so that
# it registers nothing, or stops a test leg. An unknown way is an error.
function(greeting_runs)
    set(variants ${GREETING_RUN_BY})
    list(POP_FRONT variants way)
    if(NOT way MATCHES "^(direct|emulator|wine64|guest)$")
        message(FATAL_ERROR "GREETING_RUN_BY is '${GREETING_RUN_BY}'; the ways are direct, "
                            "emulator [CPU...], wine64 and guest PREFIX...")
    endif()
    set(runs)
    set(missing)
    cmake_language(CALL _greeting_runs_${way} ${variants})
    foreach(run IN LISTS runs)
        foreach(fact IN LISTS _greeting_run_facts)
            set(greeting_run_${run}_${fact} "${greeting_run_${run}_${fact}}" PARENT_SCOPE)
        endforeach()
    endforeach()
    set(greeting_run_way ${way} PARENT_SCOPE)
    set(greeting_runs ${runs} PARENT_SCOPE)
    set(greeting_runs_missing "${missing}" PARENT_SCOPE)
endfunction()

# Each way sets, in greeting_runs: runs, missing, and each run's facts.
function(_greeting_runs_direct)
    if(CMAKE_CROSSCOMPILING OR ARGN)
        message(FATAL_ERROR "GREETING_RUN_BY: direct runs a native build's program, and takes "
                            "no variants (this build is for ${CMAKE_SYSTEM_NAME} "
                            "${CMAKE_SYSTEM_PROCESSOR})")
    endif()
    set(runs direct PARENT_SCOPE)
    set(greeting_run_direct_suffix "" PARENT_SCOPE)
endfunction()

function(_greeting_runs_emulator)
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
        string(CONCAT missing "a way to run ${CMAKE_SYSTEM_PROCESSOR} programs here (Debian "
            "package qemu-user-static; the toolchain file sets CMAKE_CROSSCOMPILING_EMULATOR)")
        set(missing "${missing}" PARENT_SCOPE)
        return()
    endif()
    if(NOT ARGN)
        set(runs emulated PARENT_SCOPE)
        set(greeting_run_emulated_suffix "" PARENT_SCOPE)
        set(greeting_run_emulated_launcher ${CMAKE_CROSSCOMPILING_EMULATOR} PARENT_SCOPE)
        return()
    endif()
    foreach(cpu IN LISTS ARGN)
        set(greeting_run_${cpu}_suffix ".${cpu}" PARENT_SCOPE)
        set(greeting_run_${cpu}_launcher ${CMAKE_CROSSCOMPILING_EMULATOR} -cpu ${cpu} PARENT_SCOPE)
    endforeach()
    set(runs ${ARGN} PARENT_SCOPE)
endfunction()

function(_greeting_runs_wine64)
    if(NOT WIN32 OR ARGN)
        message(FATAL_ERROR "GREETING_RUN_BY: wine64 runs a Windows program, and takes no variants")
    endif()
    find_program(GREETING_WINE64_PROGRAM wine64 PATHS /usr/lib/wine /usr/lib64/wine
        NO_CMAKE_FIND_ROOT_PATH)
    find_program(GREETING_WINESERVER64_PROGRAM NAMES wineserver64 wineserver
        PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
    if(NOT GREETING_WINE64_PROGRAM OR NOT GREETING_WINESERVER64_PROGRAM)
        set(missing "wine64 and its wineserver (Debian package wine64)" PARENT_SCOPE)
        return()
    endif()
    greeting_wine_runtime(wine_runtime PREFIX ${PROJECT_BINARY_DIR}/tests/wineprefix)
    set(run windows_x64)
    set(runs ${run} PARENT_SCOPE)
    set(greeting_run_${run}_suffix ".${run}" PARENT_SCOPE)
    set(greeting_run_${run}_launcher ${GREETING_WINE64_PROGRAM} PARENT_SCOPE)
    set(greeting_run_${run}_prefix_wine ${GREETING_WINE64_PROGRAM} PARENT_SCOPE)
    set(greeting_run_${run}_fixtures wine_runtime PARENT_SCOPE)
    set(greeting_run_${run}_environment "${wine_runtime_environment}" PARENT_SCOPE)
endfunction()

function(_greeting_runs_guest)
    if(NOT WIN32 OR CMAKE_SIZEOF_VOID_P EQUAL 8 OR NOT ARGN)
        message(FATAL_ERROR "GREETING_RUN_BY: the guest runs a 32-bit Windows program, "
                            "in the prefixes named after 'guest' (win32, wow64)")
    endif()
    _greeting_guest_missing(missing)
    if(missing)
        set(missing "${missing}" PARENT_SCOPE)
        return()
    endif()
    greeting_guest_image()
    # One guest at a time (x86-guest/README.md says why): each prefix's
    # comes up once the one before it is down.
    set(previous)
    set(runs)
    foreach(prefix IN LISTS ARGN)
        if(NOT prefix MATCHES "^(win32|wow64)$")
            message(FATAL_ERROR "GREETING_RUN_BY: the guest has no prefix called ${prefix}")
        endif()
        set(run windows_x86_${prefix})
        set(slots x86_guest_${prefix}.0 x86_guest_${prefix}.1)
        list(APPEND runs ${run})
        greeting_guest(${prefix} "${previous}" "${slots}")
        set(previous x86_guest.${prefix}.down)
        set(greeting_run_${run}_suffix ".${run}" PARENT_SCOPE)
        set(greeting_run_${run}_launcher ${GREETING_GUEST_DIR}/wine PARENT_SCOPE)
        set(greeting_run_${run}_prefix_wine ${GREETING_GUEST_DIR}/prefix-wine PARENT_SCOPE)
        set(greeting_run_${run}_desktop ${GREETING_GUEST_DIR}/runtime PARENT_SCOPE)
        set(greeting_run_${run}_runner_launcher ${GREETING_TIED} bash
            ${PROJECT_SOURCE_DIR}/tests/x86-guest/guest.sh run
            ${PROJECT_BINARY_DIR}/tests/x86-guest/${prefix} PARENT_SCOPE)
        set(greeting_run_${run}_fixtures x86_guest_${prefix} PARENT_SCOPE)
        set(greeting_run_${run}_guest_prefix ${prefix} PARENT_SCOPE)
        set(greeting_run_${run}_slots ${slots} PARENT_SCOPE)
    endforeach()
    set(runs ${runs} PARENT_SCOPE)
endfunction()

# What the guest needs on this machine that is missing, each with its
# Debian package.
function(_greeting_guest_missing result)
    set(missing)
    foreach(need IN ITEMS qemu-system-x86_64:qemu-system-x86 debootstrap:debootstrap
                          mke2fs:e2fsprogs setpriv:util-linux flock:util-linux
                          ssh:openssh-client ssh-keygen:openssh-client python3:python3)
        string(REPLACE ":" ";" need "${need}")
        list(GET need 0 program)
        list(GET need 1 package)
        string(MAKE_C_IDENTIFIER "GREETING_${program}_PROGRAM" variable)
        string(TOUPPER "${variable}" variable)
        find_program(${variable} ${program} HINTS /usr/bin /usr/sbin NO_CMAKE_FIND_ROOT_PATH)
        if(NOT ${variable})
            list(APPEND missing "${program} (Debian package ${package})")
        endif()
    endforeach()
    set(${result} "${missing}" PARENT_SCOPE)
endfunction()
