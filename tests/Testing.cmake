# What the groups of tests (tests/CMakeLists.txt) share: finding what a test
# needs, building a test runner for this machine, the ways a leg runs the
# target's programs (greeting_runs), the Wine runtime fixture, case
# discovery that cannot hide a failure, the one way a black-box suite is
# declared (greeting_blackbox_leg), and the x86 guest's fixtures
# (greeting_guest_files).
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/Facts.cmake)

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

# A test runner: tests/<name>, a project of its own (a cross build cannot
# build it), built by runners/build.cmake in GREETING_RUNNERS_DIR/<name>,
# which the presets share between their build folders. Declared once per
# build folder, whatever asks for it again.
#   greeting_runner(<name> PROGRAMS <file name>...)
# Its programs are then in ${GREETING_RUNNERS_DIR}/<name>/.
function(greeting_runner name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROGRAMS")
    if(TARGET runner_${name})
        return()
    endif()
    set(binary_dir ${GREETING_RUNNERS_DIR}/${name})
    list(TRANSFORM arg_PROGRAMS PREPEND ${binary_dir}/ OUTPUT_VARIABLE byproducts)
    add_custom_target(runner_${name} ALL
        COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/tests/${name}
                -DBINARY_DIR=${binary_dir}
                -DWARNINGS_AS_ERRORS=$<BOOL:${CMAKE_COMPILE_WARNING_AS_ERROR}>
                -P ${PROJECT_SOURCE_DIR}/tests/runners/build.cmake
        BYPRODUCTS ${byproducts}
        COMMENT "Building the ${name} runner in ${binary_dir}"
        VERBATIM)
endfunction()

# A Wine runtime on this machine, for one prefix of the build folder: CTest
# fixture <name> starts it (test <name>.up) and stops it (<name>.down), with
# a virtual display for the prefix if DISPLAY is given, and the prefix made
# anew each time it starts if FRESH is (wine-runtime/). Sets
# <name>_environment in the caller, what every test using it runs with, and
# <name>_state, the folder where "up" leaves the display's name.
#   greeting_wine_runtime(<name> PREFIX <dir> [DISPLAY] [FRESH] [LABELS <labels>...])
function(greeting_wine_runtime name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "DISPLAY;FRESH" "PREFIX" "LABELS")
    set(state ${arg_PREFIX}-state)
    set(environment
        WINEPREFIX=${arg_PREFIX}
        # Where Wine puts the menus and icons of what the tests install.
        HOME=${state}/home
        WINEDEBUG=-all
        WINESERVER=${GREETING_WINESERVER64_PROGRAM}
        # No .NET or HTML engine to install into a new prefix.
        "WINEDLLOVERRIDES=mscoree,mshtml="
        GREETING_PATIENCE_SECONDS=${GREETING_PATIENCE_SECONDS})
    set(script ${PROJECT_SOURCE_DIR}/tests/wine-runtime/wine-runtime.sh)
    set(options)
    if(arg_DISPLAY)
        list(APPEND options --display)
    endif()
    if(arg_FRESH)
        list(APPEND options --fresh)
    endif()
    add_test(NAME ${name}.up
        COMMAND bash ${script} up ${state} ${GREETING_WINE64_PROGRAM} ${options})
    add_test(NAME ${name}.down
        COMMAND bash ${script} down ${state} ${GREETING_WINE64_PROGRAM})
    set_tests_properties(${name}.up PROPERTIES
        FIXTURES_SETUP ${name} ENVIRONMENT "${environment}" LABELS "${arg_LABELS}" TIMEOUT 900)
    set_tests_properties(${name}.down PROPERTIES
        FIXTURES_CLEANUP ${name} ENVIRONMENT "${environment}" LABELS "${arg_LABELS}" TIMEOUT 180)
    set(${name}_environment "${environment}" PARENT_SCOPE)
    set(${name}_state "${state}" PARENT_SCOPE)
endfunction()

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
# Sets, in the caller, greeting_runs to the list of runs, and for each run R:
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
# and greeting_run_way to the way. A way that cannot work here stops a test
# leg's configure step (greeting_missing_test_dependency); an unknown one is
# an error.
function(greeting_runs)
    set(variants ${GREETING_RUN_BY})
    list(POP_FRONT variants way)
    set(runs)
    macro(_greeting_add_run run suffix)
        list(APPEND runs ${run})
        set(greeting_run_${run}_suffix "${suffix}" PARENT_SCOPE)
    endmacro()
    if(way STREQUAL "direct")
        if(CMAKE_CROSSCOMPILING)
            message(FATAL_ERROR "GREETING_RUN_BY is direct, but this build is for "
                                "${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR}")
        endif()
        _greeting_add_run(direct "")
    elseif(way STREQUAL "emulator")
        if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
            greeting_missing_test_dependency("the tests of ${CMAKE_SYSTEM_PROCESSOR} programs"
                "a way to run them here (CMAKE_CROSSCOMPILING_EMULATOR, set by the toolchain "
                "file when qemu-user-static is installed)")
        elseif(NOT variants)
            _greeting_add_run(emulated "")
            set(greeting_run_emulated_launcher ${CMAKE_CROSSCOMPILING_EMULATOR} PARENT_SCOPE)
        endif()
        foreach(cpu IN LISTS variants)
            if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
                break()
            endif()
            _greeting_add_run(${cpu} ".${cpu}")
            set(greeting_run_${cpu}_launcher ${CMAKE_CROSSCOMPILING_EMULATOR} -cpu ${cpu}
                PARENT_SCOPE)
        endforeach()
    elseif(way STREQUAL "wine64")
        if(NOT WIN32 OR variants)
            message(FATAL_ERROR "GREETING_RUN_BY: wine64 runs a Windows program, and takes no variants")
        endif()
        _greeting_find_needs(found FOR "the wine64 tests"
            PROGRAMS wine64:wine64 wineserver64|wineserver:wine64 PATHS /usr/lib/wine /usr/lib64/wine)
        if(found)
            greeting_wine_runtime(wine_runtime PREFIX ${PROJECT_BINARY_DIR}/tests/wineprefix)
            _greeting_add_run(windows_x64 ".windows_x64")
            set(greeting_run_windows_x64_launcher ${GREETING_WINE64_PROGRAM} PARENT_SCOPE)
            set(greeting_run_windows_x64_prefix_wine ${GREETING_WINE64_PROGRAM} PARENT_SCOPE)
            set(greeting_run_windows_x64_fixtures wine_runtime PARENT_SCOPE)
            set(greeting_run_windows_x64_environment "${wine_runtime_environment}" PARENT_SCOPE)
        endif()
    elseif(way STREQUAL "guest")
        if(NOT WIN32 OR CMAKE_SIZEOF_VOID_P EQUAL 8 OR NOT variants)
            message(FATAL_ERROR "GREETING_RUN_BY: the guest runs a 32-bit Windows program, "
                                "in the prefixes named after 'guest' (win32, wow64)")
        endif()
        _greeting_find_needs(found FOR "the x86 guest tests"
            PROGRAMS qemu-system-x86_64:qemu-system-x86 debootstrap:debootstrap
                     mke2fs:e2fsprogs setpriv:util-linux flock:util-linux
                     ssh:openssh-client ssh-keygen:openssh-client python3:python3)
        if(found)
            _greeting_guest_image()
            # One guest at a time (x86-guest/README.md says why): each
            # prefix's comes up once the one before it is down.
            set(previous)
            foreach(prefix IN LISTS variants)
                if(NOT prefix MATCHES "^(win32|wow64)$")
                    message(FATAL_ERROR "GREETING_RUN_BY: the guest has no prefix called ${prefix}")
                endif()
                set(run windows_x86_${prefix})
                set(slots x86_guest_${prefix}.0 x86_guest_${prefix}.1)
                _greeting_add_run(${run} ".${run}")
                _greeting_guest(${prefix} "${previous}" "${slots}")
                set(previous x86_guest.${prefix}.down)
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
        endif()
    else()
        message(FATAL_ERROR "GREETING_RUN_BY is '${GREETING_RUN_BY}'; the ways are direct, "
                            "emulator [CPU...], wine64 and guest PREFIX...")
    endif()
    set(greeting_runs ${runs} PARENT_SCOPE)
    set(greeting_run_way ${way} PARENT_SCOPE)
endfunction()

# The two control programs, built once per build for its target, linked
# like the program so that they run wherever it runs (an emulator, a Wine
# prefix without mingw-w64's DLLs): greeting_control_ends writes what the
# program writes and ends; greeting_control_reads_elsewhere writes it, then
# blocks in a read of a pipe of its own.
function(_greeting_control_programs)
    if(TARGET greeting_control_ends)
        return()
    endif()
    foreach(control IN ITEMS ends reads_elsewhere)
        add_executable(greeting_control_${control}
            ${PROJECT_SOURCE_DIR}/tests/controls/not_waiting.cpp)
        target_compile_features(greeting_control_${control} PRIVATE cxx_std_17)
        set_target_properties(greeting_control_${control} PROPERTIES CXX_EXTENSIONS OFF)
        target_include_directories(greeting_control_${control} PRIVATE
            ${PROJECT_BINARY_DIR}/tests/facts)
        target_link_libraries(greeting_control_${control} PRIVATE greeting_warnings)
        target_link_options(greeting_control_${control} PRIVATE -static)
    endforeach()
    target_compile_definitions(greeting_control_ends PRIVATE GREETING_CONTROL_ENDS)
endfunction()

# Registers every case of a GoogleTest runner as a CTest test of its own,
# <name>.<case>, listed when CTest starts, and <name>.cases_listed, the
# listing itself. The cases are registered here rather than by
# gtest_discover_tests, which gives every case a SKIP_REGULAR_EXPRESSION
# that outranks its status: a case skipped at run time would pass its leg.
# Here the runner's status is the verdict, and the runner fails a skipped
# case (support::RunAllCases). A listing that fails (a DISABLED_ case, no
# case selected) leaves the cases out, and cases_listed fails, saying why;
# every other test still runs. The listing runs here; each case runs under
# LAUNCHER, if given (a machine the runner must run in). PROPERTIES takes
# properties of one value each. Each case takes every resource lock of
# LOCKS, and one of SLOTS, in turn: as many cases run at once as there are
# slots, and a test that takes every slot runs alone.
#   greeting_discover_cases(<name> RUNNER <path> [ARGS <word>...]
#       [EXCLUDE <pattern>...] [LAUNCHER <word>...] [ENVIRONMENT <var=value>...]
#       [FIXTURE <fixture>...] [LABELS <label>...] [LOCKS <lock>...] [SLOTS <lock>...]
#       [PROPERTIES <property> <value>...])
function(greeting_discover_cases name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "RUNNER"
        "ARGS;EXCLUDE;LAUNCHER;ENVIRONMENT;FIXTURE;LABELS;LOCKS;SLOTS;PROPERTIES")
    if(NOT name MATCHES "^[A-Za-z0-9_.-]+$")
        message(FATAL_ERROR "greeting_discover_cases: '${name}' is no plain test name")
    endif()
    set(filter)
    if(arg_EXCLUDE)
        list(JOIN arg_EXCLUDE ":" excluded)
        set(filter "--gtest_filter=-${excluded}")
    endif()
    add_test(NAME ${name}.cases_listed COMMAND ${arg_RUNNER} --gtest_list_tests ${filter})
    set_tests_properties(${name}.cases_listed PROPERTIES
        LABELS "${arg_LABELS}" TIMEOUT ${GREETING_PATIENCE_SECONDS})

    # Each word of the case's command and each property's value as one
    # bracket argument of the file CTest reads, lists kept whole.
    set(properties LABELS "${arg_LABELS}" ${arg_PROPERTIES})
    foreach(list_property IN ITEMS FIXTURE ENVIRONMENT)
        if(arg_${list_property})
            set(property ${list_property})
            if(property STREQUAL "FIXTURE")
                set(property FIXTURES_REQUIRED)
            endif()
            string(REPLACE ";" "\\;" value "${arg_${list_property}}")
            list(APPEND properties ${property} "${value}")
        endif()
    endforeach()
    set(property_words)
    set(is_key TRUE)
    foreach(item IN LISTS properties)
        if(is_key)
            string(APPEND property_words " ${item}")
            set(is_key FALSE)
        else()
            string(APPEND property_words " [==[${item}]==]")
            set(is_key TRUE)
        endif()
    endforeach()
    set(launcher_words)
    foreach(word IN LISTS arg_LAUNCHER)
        string(APPEND launcher_words " [==[${word}]==]")
    endforeach()
    set(argument_words)
    foreach(word IN LISTS arg_ARGS)
        string(APPEND argument_words " [==[${word}]==]")
    endforeach()
    set(filter_word)
    if(filter)
        set(filter_word "[==[${filter}]==]")
    endif()
    set(patience ${GREETING_PATIENCE_SECONDS})
    set(runner ${arg_RUNNER})
    set(slots "${arg_SLOTS}")
    set(locks "${arg_LOCKS}")
    string(CONFIGURE [[
# The cases of @name@, registered when CTest starts (greeting_discover_cases,
# tests/Testing.cmake). A listing that fails registers none.
execute_process(COMMAND [==[@runner@]==] --gtest_list_tests @filter_word@
    RESULT_VARIABLE listed OUTPUT_VARIABLE listing ERROR_QUIET TIMEOUT @patience@)
if(listed STREQUAL "0")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suite "")
    set(slots [==[@slots@]==])
    list(LENGTH slots slot_count)
    set(slot 0)
    foreach(line IN LISTS lines)
        # A parameterised case's line ends in a comment naming its value.
        string(REGEX REPLACE "  +#.*$" "" line "${line}")
        if(line MATCHES "^([A-Za-z0-9_/]+)\\.$")
            set(suite "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^  ([A-Za-z0-9_/]+)$")
            set(case "${suite}.${CMAKE_MATCH_1}")
            add_test("@name@.${case}"@launcher_words@ [==[@runner@]==] "--gtest_filter=${case}"@argument_words@)
            set_tests_properties("@name@.${case}" PROPERTIES@property_words@)
            set(locks [==[@locks@]==])
            if(slots)
                list(GET slots ${slot} lock)
                list(APPEND locks ${lock})
                math(EXPR slot "(${slot} + 1) % ${slot_count}")
            endif()
            if(locks)
                set_tests_properties("@name@.${case}" PROPERTIES RESOURCE_LOCK "${locks}")
            endif()
        endif()
    endforeach()
endif()
]] content @ONLY)
    set(cases_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_cases.cmake)
    file(GENERATE OUTPUT ${cases_file} CONTENT "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${cases_file})
endfunction()

# The black-box runner for one run (greeting_runs) of this build's
# programs, and how it is told to run them there. Sets, in the caller:
#   runner    the runner, built for this machine (for the guest, static,
#             to run whatever the guest's libraries)
#   options   its options for the run: the launcher's words, the platform
#   exclude   the patterns of the cases left out: EXCLUDE's, and the rows
#             that cannot hold on the target's platform
#   filter    those as the runner's --gtest_filter, or empty
#   greeting_blackbox_runner(RUN <run> [EXCLUDE <pattern>...])
function(greeting_blackbox_runner)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "RUN" "EXCLUDE")
    set(run ${arg_RUN})
    set(options)
    foreach(word IN LISTS greeting_run_${run}_launcher)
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
    greeting_runner(blackbox PROGRAMS greeting_test blocked_in_read)
    set(runner ${GREETING_RUNNERS_DIR}/blackbox/greeting_test)
    foreach(variable IN ITEMS runner options exclude filter)
        set(${variable} "${${variable}}" PARENT_SCOPE)
    endforeach()
endfunction()

# Declares the black-box suite of one run (greeting_runs) of this build's
# program: tests/blackbox's runner, with the guards no leg can leave out,
# whatever else it declares:
#   <name>.cases_listed   the runner, with the leg's filter, lists at least
#                         one case and holds no DISABLED_ one
#   <name>.control.ends, <name>.control.reads_elsewhere
#                         the control programs, built for this target and
#                         run the same way: every case that checks waiting
#                         fails each, for that control's reason, and some
#                         case sees its point (controls/)
# and each run of the runner itself fails if it selects, skips or disables
# a case (support::RunAllCases).
#
# How the suite runs follows from the run: each case a CTest test of its
# own, natively, under an emulator or in the x86 guest; in two shards at
# once as one test under wine64. The platform's
# expectations come from the target: a Windows program writes "\r\n", and
# the rows that need POSIX descriptors or a Unix terminal (PosixOnly/)
# leave its legs by the filter shown in each command.
#   greeting_blackbox_leg(<name> RUN <run> [EXCLUDE <pattern>...]
#       [ENVIRONMENT <var=value>...])
function(greeting_blackbox_leg name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "RUN" "EXCLUDE;ENVIRONMENT")
    set(tests_dir ${PROJECT_SOURCE_DIR}/tests)
    greeting_require(FOR "the black-box tests"
        PROGRAMS python3:python3 setpriv:util-linux HEADERS gtest/gtest.h:libgtest-dev)
    _greeting_control_programs()
    set(run ${arg_RUN})
    set(runner_launcher ${greeting_run_${run}_runner_launcher})
    greeting_blackbox_runner(RUN ${run} EXCLUDE ${arg_EXCLUDE})
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/scratch/${name})
    set(results ${CMAKE_CURRENT_BINARY_DIR}/results/${name})
    set(labels blackbox)
    set(properties)
    # Lists kept whole as one property value each.
    set(environment ${greeting_run_${run}_environment} ${arg_ENVIRONMENT})
    string(REPLACE ";" "\\;" environment "${environment}")
    set(fixtures ${greeting_run_${run}_fixtures})
    string(REPLACE ";" "\\;" fixtures "${fixtures}")
    if(environment)
        list(APPEND properties ENVIRONMENT "${environment}")
    endif()
    if(fixtures)
        list(APPEND properties FIXTURES_REQUIRED "${fixtures}")
    endif()
    # The one that reads elsewhere waits out its patience in every case that
    # checks waiting; shortened here, it fails them all the same. The
    # controls' cases mostly wait, so several run at once: eight, but in the
    # guest, whose one processor starts Wine for each, two for the one that
    # ends.
    set(ends_shards 8)
    set(reads_elsewhere_shards 8)
    if(runner_launcher)
        set(control_patience 10)
        set(ends_shards 2)
        greeting_guest_files(FILES ${runner} $<TARGET_FILE:greeting>
            $<TARGET_FILE:greeting_control_ends> $<TARGET_FILE:greeting_control_reads_elsewhere>)
    elseif(greeting_run_way STREQUAL "wine64")
        set(control_patience 15)
    else()
        set(control_patience 5)
    endif()

    set(arguments --program=$<TARGET_FILE:greeting> ${options})
    if(greeting_run_way STREQUAL "wine64")
        # Every case starts Wine, which mostly waits: two shards at once.
        add_test(NAME ${name}
            COMMAND ${GREETING_TIED} bash ${tests_dir}/blackbox/shards.sh 2 ${results}/suite
                    ${runner} ${arguments} --scratch=${scratch}/suite ${filter})
        set_tests_properties(${name} PROPERTIES
            LABELS "${labels}" TIMEOUT 900 PROCESSORS 2 ${properties})
        add_test(NAME ${name}.cases_listed COMMAND ${runner} --gtest_list_tests ${filter})
        set_tests_properties(${name}.cases_listed PROPERTIES
            LABELS "${labels}" TIMEOUT ${GREETING_PATIENCE_SECONDS})
    else()
        greeting_discover_cases(${name} RUNNER ${runner} LAUNCHER ${runner_launcher}
            SLOTS ${greeting_run_${run}_slots}
            ARGS ${arguments} --scratch=${scratch}/suite EXCLUDE ${exclude}
            ENVIRONMENT ${greeting_run_${run}_environment} ${arg_ENVIRONMENT}
            FIXTURE ${greeting_run_${run}_fixtures} LABELS "${labels}" PROPERTIES TIMEOUT 300)
    endif()

    foreach(control IN ITEMS ends reads_elsewhere)
        set(patience)
        if(control STREQUAL "reads_elsewhere")
            set(patience --patience=${control_patience})
        endif()
        add_test(NAME ${name}.control.${control}
            COMMAND ${GREETING_TIED} ${GREETING_PYTHON3_PROGRAM}
                    ${tests_dir}/controls/check_control.py --shards ${${control}_shards}
                    ${results}/control-${control} --
                    ${runner_launcher} ${runner} --program=$<TARGET_FILE:greeting_control_${control}>
                    ${options} --control=${control} ${patience}
                    --scratch=${scratch}/control-${control} ${filter})
        set_tests_properties(${name}.control.${control} PROPERTIES
            LABELS control TIMEOUT 900 ${properties})
        if(greeting_run_${run}_slots)
            set_tests_properties(${name}.control.${control} PROPERTIES
                RESOURCE_LOCK "${greeting_run_${run}_slots}")
        endif()
    endforeach()
    # The one that blocks waits out the patience in every case: started
    # first, it runs beside the suite rather than after it.
    set_tests_properties(${name}.control.reads_elsewhere PROPERTIES COST 1000)
endfunction()

# ---------------------------------------------------------------------------
# The x86 guest (x86-guest/): where it keeps its prefix's runtime and the
# two loaders (x86-guest/in-guest.sh makes them there).
set(GREETING_GUEST_DIR /opt/greeting)

# The guest's image, built once per machine and cached (x86-guest/image.sh):
# the fixture every guest needs. Beside it, the list of the files the guests
# get (greeting_guest_files).
function(_greeting_guest_image)
    if(TEST x86_guest.image)
        return()
    endif()
    add_test(NAME x86_guest.image
        COMMAND ${GREETING_TIED} bash ${PROJECT_SOURCE_DIR}/tests/x86-guest/image.sh)
    # Its own limit is its first boot's deadline plus debootstrap and apt.
    set_tests_properties(x86_guest.image PROPERTIES
        FIXTURES_SETUP x86_guest LABELS x86_guest TIMEOUT 3000)
    add_custom_target(x86_guest_files)
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/tests/x86-guest/files
        CONTENT "$<JOIN:$<REMOVE_DUPLICATES:$<GENEX_EVAL:$<TARGET_PROPERTY:x86_guest_files,GREETING_FILES>>>,\n>\n")
endfunction()

# The guest of one prefix as a CTest fixture, x86_guest_<prefix>, as
# greeting_wine_runtime is under wine64: x86_guest.<prefix>.up boots it
# with the prefix's Wine runtime up and copies the files every group gave
# it (greeting_guest_files); x86_guest.<prefix>.down stops it. The up comes
# after the test AFTER, if given. The tests run their commands there with
# x86-guest/guest.sh run (greeting_run_<R>_runner_launcher), which
# x86_guest.<prefix>.launcher checks, alone in the guest (every one of
# SLOTS taken).
function(_greeting_guest prefix after slots)
    set(guest ${PROJECT_SOURCE_DIR}/tests/x86-guest/guest.sh)
    set(state ${PROJECT_BINARY_DIR}/tests/x86-guest/${prefix})
    add_test(NAME x86_guest.${prefix}.up
        COMMAND bash ${guest} up ${state} ${prefix} ${GREETING_PATIENCE_SECONDS}
                ${GREETING_GUEST_DIR} ${PROJECT_BINARY_DIR}/tests/x86-guest/files
                ${PROJECT_BINARY_DIR}/tests/results)
    add_test(NAME x86_guest.${prefix}.down COMMAND bash ${guest} down ${state})
    set_tests_properties(x86_guest.${prefix}.up PROPERTIES
        FIXTURES_SETUP x86_guest_${prefix}
        FIXTURES_REQUIRED "x86_guest;$<TARGET_PROPERTY:x86_guest_files,GREETING_FIXTURES>"
        LABELS x86_guest TIMEOUT 1800)
    set_tests_properties(x86_guest.${prefix}.down PROPERTIES
        FIXTURES_CLEANUP x86_guest_${prefix} LABELS x86_guest TIMEOUT 120)
    if(after)
        set_tests_properties(x86_guest.${prefix}.up PROPERTIES DEPENDS ${after})
    endif()
    add_test(NAME x86_guest.${prefix}.launcher
        COMMAND ${GREETING_TIED} bash ${PROJECT_SOURCE_DIR}/tests/x86-guest/check_launcher.sh
                ${state})
    set_tests_properties(x86_guest.${prefix}.launcher PROPERTIES
        FIXTURES_REQUIRED x86_guest_${prefix} RESOURCE_LOCK "${slots}" LABELS x86_guest
        TIMEOUT 300)
endfunction()

# Files a group's tests need in the guest, each copied to the same path
# there when a guest comes up; FIXTURES, what makes them (they must exist
# by then). Nothing where the leg has no guest.
#   greeting_guest_files(FILES <file>... [FIXTURES <fixture>...])
function(greeting_guest_files)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "FILES;FIXTURES")
    if(NOT TARGET x86_guest_files)
        return()
    endif()
    set_property(TARGET x86_guest_files APPEND PROPERTY GREETING_FILES ${arg_FILES})
    set_property(TARGET x86_guest_files APPEND PROPERTY GREETING_FIXTURES ${arg_FIXTURES})
endfunction()
