# What the console and installer groups share: the Windows program at a
# real console under Wine, each case a CTest test of its own, in each run's
# prefix, on its virtual display. Under this machine's wine64 (the 64-bit
# twin), a prefix of its own made afresh for each run (the fixture
# console_desktop); in the emulated x86 guest, each prefix's guest (its
# fixture, ../x86-guest/Guest.cmake), where the runners run. Every Wine
# process of a prefix must see the same display, and the helper finds the
# program by name, which only works while no other case runs it in the
# same wineserver: one display, one prefix, the cases take turns.
#
# The cases run in console_test and installer_test (../runners/console/),
# built for this machine with libvterm, against the program and
# read_console.exe, the helper that reads a console window, built here for
# the program's own Windows (32 or 64-bit), so that it can attach to the
# program's console.

# greeting_needs for the console's cases: a Windows build, its tools, and
# a way to run the program here.
#   greeting_console_needs(<result> FOR <which tests> [<greeting_needs argument>...])
function(greeting_console_needs result)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOR" "")
    if(NOT WIN32)
        message(FATAL_ERROR "${arg_FOR} run a Windows program")
    endif()
    greeting_needs(found FOR "${arg_FOR}" ${arg_UNPARSED_ARGUMENTS}
        PROGRAMS pkg-config:pkg-config Xvfb:xvfb xdotool:xdotool import:imagemagick
                 setpriv:util-linux
        HEADERS vterm.h:libvterm-dev gtest/gtest.h:libgtest-dev
        MISSING ${greeting_runs_missing})
    set(${result} ${found} PARENT_SCOPE)
endfunction()

# Where the wine64 leg's console prefix lives (set in each folder that
# includes this file).
set(GREETING_CONSOLE_PREFIX ${PROJECT_BINARY_DIR}/tests/console-wineprefix)

# The helper, the runner and each run's desktop fixture, declared once
# whichever group asks first. A failing case's screenshot is named for it,
# in the run's failures folder: what an earlier run left goes when its
# fixture starts.
function(_greeting_console_common)
    if(TARGET read_console)
        return()
    endif()
    add_executable(read_console ${PROJECT_SOURCE_DIR}/tests/console/read_console.cpp)
    target_compile_features(read_console PRIVATE cxx_std_17)
    target_link_libraries(read_console PRIVATE greeting_warnings)
    # It runs in a prefix that has no mingw-w64 runtime DLLs.
    target_link_options(read_console PRIVATE -static)
    greeting_runner(console PROGRAMS console_test installer_test)
    # Whichever of the two groups the leg runs uses the desktop.
    set(labels console installer)
    if(greeting_run_way STREQUAL "wine64")
        greeting_wine_runtime(console_desktop PREFIX ${GREETING_CONSOLE_PREFIX}
            DISPLAY FRESH LABELS ${labels})
    endif()
    foreach(run IN LISTS greeting_runs)
        _greeting_console_run(${run} fixture failures desktop locks environment)
        add_test(NAME ${fixture}.failures_cleared COMMAND ${CMAKE_COMMAND} -E rm -rf ${failures})
        set_tests_properties(${fixture}.failures_cleared PROPERTIES
            FIXTURES_SETUP ${fixture} LABELS "${labels}")
    endforeach()
endfunction()

# Where one run's console cases run: their fixture, failures folder,
# desktop, resource locks and environment.
function(_greeting_console_run run fixture failures desktop locks environment)
    if(greeting_run_${run}_guest_prefix)
        set(${fixture} ${greeting_run_${run}_fixtures} PARENT_SCOPE)
        # In the folder the guest shares with this machine.
        set(${failures} ${PROJECT_BINARY_DIR}/tests/results/failures${greeting_run_${run}_suffix}
            PARENT_SCOPE)
        set(${desktop} ${greeting_run_${run}_desktop} PARENT_SCOPE)
        set(${locks} ${greeting_run_${run}_slots} PARENT_SCOPE)
        set(${environment} "" PARENT_SCOPE)
    else()
        set(${fixture} console_desktop PARENT_SCOPE)
        set(${failures} ${PROJECT_BINARY_DIR}/tests/console-failures PARENT_SCOPE)
        set(${desktop} ${GREETING_CONSOLE_PREFIX}-state PARENT_SCOPE)
        set(${locks} console_desktop PARENT_SCOPE)
        greeting_wine_runtime_environment(${GREETING_CONSOLE_PREFIX} value)
        set(${environment} "${value}" PARENT_SCOPE)
    endif()
endfunction()

# The cases of one runner of ../runners/console, in every run: each a CTest
# test <name><run's suffix>.<case>. PROGRAM is the program they use (the
# build's if not given), ARGS what else the runner is told, FILES what
# else the guest needs, FIXTURES what else makes those.
#   greeting_console_cases(<name> RUNNER console_test|installer_test
#       [PROGRAM <file>] [FILTER <filter>] [ARGS <word>...] [FILES <file>...]
#       [FIXTURES <fixture>...] LABELS <label>...)
function(greeting_console_cases name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "RUNNER;PROGRAM;FILTER"
        "ARGS;FILES;FIXTURES;LABELS")
    _greeting_console_common()
    set(program ${arg_PROGRAM})
    if(NOT program)
        set(program $<TARGET_FILE:greeting>)
    endif()
    set(runner ${GREETING_RUNNERS_DIR}/console/${arg_RUNNER})
    greeting_guest_files(FILES ${runner} ${program} $<TARGET_FILE:read_console> ${arg_FILES}
        FIXTURES ${arg_FIXTURES})
    foreach(run IN LISTS greeting_runs)
        _greeting_console_run(${run} fixture failures desktop locks environment)
        greeting_discover_cases(${name}${greeting_run_${run}_suffix}
            RUNNER ${runner} FILTER "${arg_FILTER}"
            LAUNCHER ${greeting_run_${run}_runner_launcher}
            ARGS --program=${program} --wine=${greeting_run_${run}_prefix_wine}
                 --helper=$<TARGET_FILE:read_console> --desktop=${desktop}
                 --artifacts=${failures} ${arg_ARGS}
            ENVIRONMENT ${environment} FIXTURE ${fixture} ${arg_FIXTURES}
            LABELS ${arg_LABELS} LOCKS ${locks} PROPERTIES TIMEOUT 900)
    endforeach()
endfunction()
