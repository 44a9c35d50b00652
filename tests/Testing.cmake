# What the test folders share: finding what a test needs, building a test
# runner for this machine, the Wine runtime the Windows tests run under, and
# the one way a black-box test leg is declared (greeting_blackbox_leg).
include_guard(GLOBAL)

# Where a test dependency is missing, a test leg (GREETING_TESTS_REQUIRED,
# set by `make test`) stops here and names it, so that a suite never shrinks
# unseen; any other build says which tests it leaves out, and goes on.
#   greeting_missing_test_dependency(<which tests> <what is missing>...)
function(greeting_missing_test_dependency tests)
    list(JOIN ARGN ", " missing)
    if(GREETING_TESTS_REQUIRED)
        message(FATAL_ERROR
            "${tests} need ${missing}. Install what is missing "
            "(as root: bash tools/install-deps.sh test), or configure with "
            "-DGREETING_TESTS_REQUIRED=OFF to build without those tests.")
    endif()
    message(STATUS "${missing} not found: ${tests} are not registered")
endfunction()

# Finds what a group of tests needs, on this machine (never in a cross
# build's target root), or leaves the calling file or function (return())
# when something is missing, after greeting_missing_test_dependency has
# stopped a test leg or said what is left out. Each need names the Debian
# package that holds it:
#   PROGRAMS  NAME[|OTHER...]:PACKAGE, found into GREETING_<NAME>_PROGRAM
#             (OTHER names are tried after NAME; PATHS adds folders)
#   HEADERS   HEADER:PACKAGE, whose folder goes into GREETING_<HEADER>_INCLUDE
#   PYTHON_MODULES  MODULE:PACKAGE, importable by GREETING_PYTHON3_PROGRAM
#   greeting_require(FOR <which tests> [PROGRAMS ...] [PATHS ...]
#                    [HEADERS ...] [PYTHON_MODULES ...])
macro(greeting_require)
    _greeting_find_needs(_greeting_found ${ARGN})
    if(NOT _greeting_found)
        return()
    endif()
endmacro()

function(_greeting_find_needs result)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOR" "PROGRAMS;PATHS;HEADERS;PYTHON_MODULES")
    set(missing)
    foreach(kind IN ITEMS PROGRAMS HEADERS PYTHON_MODULES)
        foreach(entry IN LISTS arg_${kind})
            string(REPLACE ":" ";" parts "${entry}")
            list(GET parts 0 names)
            list(GET parts 1 package)
            string(REPLACE "|" ";" names "${names}")
            list(GET names 0 name)
            if(kind STREQUAL "PROGRAMS")
                string(MAKE_C_IDENTIFIER "GREETING_${name}_PROGRAM" variable)
                string(TOUPPER "${variable}" variable)
                # Debian's python3 first: it sees Debian's python3-* modules.
                find_program(${variable} NAMES ${names}
                    HINTS /usr/bin PATHS ${arg_PATHS} NO_CMAKE_FIND_ROOT_PATH)
                set(found ${${variable}})
            elseif(kind STREQUAL "HEADERS")
                string(MAKE_C_IDENTIFIER "GREETING_${name}_INCLUDE" variable)
                string(TOUPPER "${variable}" variable)
                find_path(${variable} ${name} NO_CMAKE_FIND_ROOT_PATH)
                set(found ${${variable}})
            else()
                set(found FALSE)
                if(GREETING_PYTHON3_PROGRAM)
                    execute_process(COMMAND ${GREETING_PYTHON3_PROGRAM} -c "import ${name}"
                        RESULT_VARIABLE import_failed OUTPUT_QUIET ERROR_QUIET)
                    if(NOT import_failed)
                        set(found TRUE)
                    endif()
                endif()
                set(name "the Python module ${name}")
            endif()
            if(NOT found)
                list(APPEND missing "${name} (Debian package ${package})")
            endif()
        endforeach()
    endforeach()
    if(missing)
        greeting_missing_test_dependency("${arg_FOR}" ${missing})
        set(${result} FALSE PARENT_SCOPE)
    else()
        set(${result} TRUE PARENT_SCOPE)
    endif()
endfunction()

# A test runner built for this machine from its own folder, which is a
# project of its own (a cross build cannot build it); LINK_FLAGS, e.g.
# -static for a runner that runs in the emulated guest. Built once per
# build folder, whatever asks for it again.
#   greeting_host_runner(<name> SOURCE_DIR <dir> PROGRAM <runner's file name>
#                        [LINK_FLAGS <flags>])
# The runner is then ${PROJECT_BINARY_DIR}/tests/<name>/<runner's file name>.
function(greeting_host_runner name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCE_DIR;PROGRAM;LINK_FLAGS" "")
    if(TARGET ${name})
        return()
    endif()
    include(ExternalProject)
    set(binary_dir ${PROJECT_BINARY_DIR}/tests/${name})
    ExternalProject_Add(${name}
        SOURCE_DIR ${arg_SOURCE_DIR}
        BINARY_DIR ${binary_dir}
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
                   -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
                   -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
                   "-DCMAKE_EXE_LINKER_FLAGS=${arg_LINK_FLAGS}"
        CMAKE_CACHE_ARGS -DCMAKE_TOOLCHAIN_FILE:FILEPATH=
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS ${binary_dir}/${arg_PROGRAM})
endfunction()

# A Wine runtime on this machine, for one prefix of the build folder: CTest
# fixture <name> starts it (test <name>.up) and stops it (<name>.down), with
# a virtual display for the prefix if DISPLAY is given (wine-runtime/).
# Sets <name>_environment in the caller, what every test using it runs
# with, and <name>_state, the folder where "up" leaves the display's name.
#   greeting_wine_runtime(<name> PREFIX <dir> [DISPLAY] [LABELS <labels>...])
function(greeting_wine_runtime name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "DISPLAY" "PREFIX" "LABELS")
    set(environment
        WINEPREFIX=${arg_PREFIX}
        WINEDEBUG=-all
        WINESERVER=${GREETING_WINESERVER64_PROGRAM}
        # No .NET or HTML engine to install into a new prefix.
        "WINEDLLOVERRIDES=mscoree,mshtml=")
    set(script ${PROJECT_SOURCE_DIR}/tests/wine-runtime/wine-runtime.sh)
    set(state ${arg_PREFIX}-state)
    set(display_option)
    if(arg_DISPLAY)
        set(display_option --display)
    endif()
    add_test(NAME ${name}.up
        COMMAND bash ${script} up ${state} ${GREETING_WINE64_PROGRAM} ${display_option})
    add_test(NAME ${name}.down
        COMMAND bash ${script} down ${state} ${GREETING_WINE64_PROGRAM})
    set_tests_properties(${name}.up PROPERTIES
        FIXTURES_SETUP ${name} ENVIRONMENT "${environment}" LABELS "${arg_LABELS}" TIMEOUT 900)
    set_tests_properties(${name}.down PROPERTIES
        FIXTURES_CLEANUP ${name} ENVIRONMENT "${environment}" LABELS "${arg_LABELS}" TIMEOUT 180)
    set(${name}_environment "${environment}" PARENT_SCOPE)
    set(${name}_state "${state}" PARENT_SCOPE)
endfunction()

# The two control programs, built once per build for its target, linked
# like the program so that they run wherever it runs (an emulator, a Wine
# prefix without mingw-w64's DLLs): greeting_control_ends greets and ends;
# greeting_control_reads_elsewhere greets, then blocks in a read of a pipe
# of its own.
function(_greeting_control_programs)
    if(TARGET greeting_control_ends)
        return()
    endif()
    foreach(control IN ITEMS ends reads_elsewhere)
        add_executable(greeting_control_${control}
            ${PROJECT_SOURCE_DIR}/tests/controls/not_waiting.cpp)
        target_compile_features(greeting_control_${control} PRIVATE cxx_std_17)
        target_link_libraries(greeting_control_${control} PRIVATE greeting_warnings)
        target_link_options(greeting_control_${control} PRIVATE -static)
    endforeach()
    target_compile_definitions(greeting_control_ends PRIVATE GREETING_CONTROL_ENDS)
endfunction()

# Declares one black-box leg: the suite of tests/blackbox run against this
# build's program the way this leg runs the target's programs, with the
# guards no leg can leave out, whatever else it declares:
#   <name>.cases_listed   the runner, with the leg's filter, lists at least
#                         one case and holds no DISABLED_ one
#   <name>.control.ends, <name>.control.reads_elsewhere
#                         the control programs, built for this target and
#                         run the same way: every case that checks waiting
#                         fails each, for that control's reason, judged from
#                         the runner's own JSON result (controls/)
# and each run of the runner itself fails if it selects, skips or disables
# a case (support::RunAllCases).
#
# The suite runs as one CTest test per case (PER_CASE, listed when CTest
# starts: <name>.<case>), as one test in SHARDS processes at once (<name>),
# or in the x86 guest (IN_GUEST, <name>). The platform's expectations come
# from the target: a Windows program writes "\r\n", and the rows that need
# POSIX descriptors or a Unix terminal (PosixOnly/) leave its legs by the
# filter shown in each command.
#   greeting_blackbox_leg(<name>
#       [LAUNCHER <word>...]        what runs a program of the target here;
#                                   default CMAKE_CROSSCOMPILING_EMULATOR
#       [IN_GUEST <prefix>]         run the runner in the x86 guest, in its
#                                   Wine prefix win32 or wow64
#       [EXCLUDE <pattern>...]      more cases left out, shown in the command
#       [PER_CASE] [SHARDS <n>]
#       [CONTROL_PATIENCE <s>]      how long the cases wait for the input read
#                                   of the control that reads elsewhere (default 5)
#       [CONTROLS_WITH <leg>]       (IN_GUEST) the controls ran in that leg, of the
#                                   same guest, program and runner
#       [ENVIRONMENT <var=value>...] [FIXTURES <fixture>...] [LABELS <label>...])
function(greeting_blackbox_leg name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "PER_CASE"
        "IN_GUEST;SHARDS;CONTROL_PATIENCE;CONTROLS_WITH" "LAUNCHER;EXCLUDE;ENVIRONMENT;FIXTURES;LABELS")
    set(tests_dir ${PROJECT_SOURCE_DIR}/tests)
    greeting_require(FOR "the black-box tests"
        PROGRAMS python3:python3 HEADERS gtest/gtest.h:libgtest-dev)
    _greeting_control_programs()

    # What runs the target's programs, and what the runner expects of them.
    set(launcher ${arg_LAUNCHER})
    if(NOT launcher AND NOT arg_IN_GUEST)
        set(launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
    if(CMAKE_CROSSCOMPILING AND NOT launcher AND NOT arg_IN_GUEST)
        greeting_missing_test_dependency("the black-box tests of ${name}"
            "a way to run ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR} programs here "
            "(CMAKE_CROSSCOMPILING_EMULATOR, set by the toolchain file)")
        return()
    endif()
    set(options)
    foreach(word IN LISTS launcher)
        list(APPEND options --launcher=${word})
    endforeach()
    set(exclude ${arg_EXCLUDE})
    if(WIN32)
        list(APPEND options --platform=windows)
        list(PREPEND exclude "PosixOnly/*")
    elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        list(APPEND options --platform=linux)
    else()
        message(FATAL_ERROR "the black-box runner knows Linux and Windows programs, "
                            "not ${CMAKE_SYSTEM_NAME}")
    endif()
    set(filter)
    if(exclude)
        list(JOIN exclude ":" filter)
        set(filter "--gtest_filter=-${filter}")
    endif()

    # The runner is built for this machine; the guest's is static, to run
    # whatever the guest's libraries.
    if(arg_IN_GUEST)
        greeting_host_runner(guest_blackbox SOURCE_DIR ${tests_dir}/blackbox
            PROGRAM greeting_test LINK_FLAGS -static)
        set(runner ${PROJECT_BINARY_DIR}/tests/guest_blackbox/greeting_test)
    else()
        greeting_host_runner(host_blackbox SOURCE_DIR ${tests_dir}/blackbox
            PROGRAM greeting_test)
        set(runner ${PROJECT_BINARY_DIR}/tests/host_blackbox/greeting_test)
    endif()
    set(program --program=$<TARGET_FILE:greeting>)
    set(results ${CMAKE_CURRENT_BINARY_DIR}/results/${name})
    if(NOT arg_CONTROL_PATIENCE)
        set(arg_CONTROL_PATIENCE 5)
    endif()
    set(labels blackbox ${arg_LABELS})
    set(properties)
    if(arg_ENVIRONMENT)
        list(APPEND properties ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
    if(arg_FIXTURES)
        list(APPEND properties FIXTURES_REQUIRED "${arg_FIXTURES}")
    endif()

    add_test(NAME ${name}.cases_listed COMMAND ${runner} --gtest_list_tests ${filter})
    set_tests_properties(${name}.cases_listed PROPERTIES LABELS "${labels}" TIMEOUT 60)

    if(arg_IN_GUEST)
        # One boot runs the suite and the controls; run.sh prints each and
        # judges the controls here. Where another leg of the same guest,
        # program and runner (another prefix) runs the controls, booting
        # them again would prove nothing new.
        set(controls --controls $<TARGET_FILE:greeting_control_ends>
            $<TARGET_FILE:greeting_control_reads_elsewhere> ${arg_CONTROL_PATIENCE})
        if(arg_CONTROLS_WITH)
            if(NOT TEST ${arg_CONTROLS_WITH})
                message(FATAL_ERROR "${name}: CONTROLS_WITH names ${arg_CONTROLS_WITH}, "
                                    "which is not a leg declared before it")
            endif()
            set(controls)
        endif()
        add_test(NAME ${name}
            COMMAND bash ${tests_dir}/x86-guest/run.sh suite ${arg_IN_GUEST} ${runner}
                    $<TARGET_FILE:greeting> ${controls} --results ${results} -- ${filter})
        set_tests_properties(${name} PROPERTIES
            LABELS "${labels};control;x86_guest" TIMEOUT 2400 PROCESSORS 2 ${properties})
        return()
    endif()

    if(arg_PER_CASE)
        # The runner is another project's target: its cases are listed when
        # CTest starts, each one run alone.
        set(imported ${name}_runner)
        add_executable(${imported} IMPORTED)
        # It runs here as it is: the target's emulator is for the program.
        set_target_properties(${imported} PROPERTIES
            IMPORTED_LOCATION ${runner} CROSSCOMPILING_EMULATOR "")
        include(GoogleTest)
        set(test_filter)
        if(exclude)
            list(JOIN exclude ":" test_filter)
            set(test_filter TEST_FILTER "-${test_filter}")
        endif()
        gtest_discover_tests(${imported}
            EXTRA_ARGS ${program} ${options}
            TEST_PREFIX "${name}."
            ${test_filter}
            NO_PRETTY_VALUES
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS "${labels}" TIMEOUT 300 ${properties})
    else()
        if(NOT arg_SHARDS)
            set(arg_SHARDS 1)
        endif()
        add_test(NAME ${name}
            COMMAND bash ${tests_dir}/blackbox/shards.sh ${arg_SHARDS} ${results}/suite
                    ${runner} ${program} ${options} ${filter})
        set_tests_properties(${name} PROPERTIES
            LABELS "${labels}" TIMEOUT 900 PROCESSORS ${arg_SHARDS} ${properties})
    endif()

    # The controls' cases mostly wait, so eight run at once: the one that
    # ends, with the suite's patience; the one that reads elsewhere, with a
    # shortened one it waits out in every case.
    set(patience_ends)
    set(patience_reads_elsewhere --patience=${arg_CONTROL_PATIENCE})
    foreach(control IN ITEMS ends reads_elsewhere)
        add_test(NAME ${name}.control.${control}
            COMMAND ${GREETING_PYTHON3_PROGRAM} ${tests_dir}/controls/check_control.py
                    --control ${control} --shards 8 ${results}/control-${control} --
                    ${runner} --program=$<TARGET_FILE:greeting_control_${control}>
                    ${options} ${patience_${control}} ${filter})
        set_tests_properties(${name}.control.${control} PROPERTIES
            LABELS "${arg_LABELS};control" TIMEOUT 900 ${properties})
    endforeach()
    # The one that blocks waits out the patience in every case: started
    # first, it runs beside the suite rather than after it.
    set_tests_properties(${name}.control.reads_elsewhere PROPERTIES COST 1000)
endfunction()
