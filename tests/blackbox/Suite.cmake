# The black-box runner (runners/blackbox, built from this folder) against
# one run (greeting_runs) of this build's program: the one way its cases
# are declared, for the blackbox and random groups and for the signing
# group's signed program.
#
# greeting_blackbox_leg() declares a leg's run of the suite with the guards
# no leg can leave out, whatever else it declares:
#   <name>.cases_listed   the runner, with the leg's filter, lists at least
#                         one case and holds no DISABLED_ one
#   <name>.control.ends, <name>.control.reads_elsewhere
#                         the control programs (../controls/), built for
#                         this target and run the same way: every case that
#                         checks waiting fails each, for that control's
#                         reason, and some case sees its point
# and each run of the runner itself fails if it selects, skips or disables
# a case (support::RunAllCases). Every case is a CTest test of its own,
# natively, under an emulator, under wine64 or in the x86 guest. The
# platform's expectations come from the target: a Windows program writes
# "\r\n", and the rows that need POSIX descriptors or a Unix terminal
# (PosixOnly/) leave its legs by the filter shown in each listing.
include_guard(GLOBAL)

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
        target_include_directories(greeting_control_${control} PRIVATE ${greeting_facts_dir})
        target_link_libraries(greeting_control_${control} PRIVATE greeting_warnings)
        target_link_options(greeting_control_${control} PRIVATE -static)
    endforeach()
    target_compile_definitions(greeting_control_ends PRIVATE GREETING_CONTROL_ENDS)
endfunction()

# greeting_needs for a group that declares the suite: the runner's and the
# judge's tools, a way to run the program here, and what else it names.
#   greeting_blackbox_needs(<result> FOR <which tests> [<greeting_needs argument>...])
function(greeting_blackbox_needs result)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOR" "")
    greeting_needs(found FOR "${arg_FOR}" ${arg_UNPARSED_ARGUMENTS}
        PROGRAMS python3:python3 setpriv:util-linux HEADERS gtest/gtest.h:libgtest-dev
        MISSING ${greeting_runs_missing})
    set(${result} ${found} PARENT_SCOPE)
endfunction()

# The runner, and how it is told to run the programs of one run. Sets, in
# the caller:
#   runner    the runner, built for this machine, statically (it runs in
#             the guest too)
#   options   its options for the run: the launcher's words, the platform
#   filter    its --gtest_filter value: the cases SELECT names (all, if
#             none), but the patterns of EXCLUDE and the rows that cannot
#             hold on the target's platform
#   greeting_blackbox_runner(RUN <run> [SELECT <pattern>...] [EXCLUDE <pattern>...])
function(greeting_blackbox_runner)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "RUN" "SELECT;EXCLUDE")
    set(options)
    foreach(word IN LISTS greeting_run_${arg_RUN}_launcher)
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
    set(select ${arg_SELECT})
    if(NOT select)
        set(select "*")
    endif()
    list(JOIN select ":" filter)
    if(exclude)
        list(JOIN exclude ":" exclude)
        string(APPEND filter "-${exclude}")
    endif()
    greeting_runner(blackbox PROGRAMS greeting_test blocked_in_read)
    set(runner ${GREETING_RUNNERS_DIR}/blackbox/greeting_test)
    foreach(variable IN ITEMS runner options filter)
        set(${variable} "${${variable}}" PARENT_SCOPE)
    endforeach()
endfunction()

# The suite's cases against PROGRAM (the build's program if not given),
# each a CTest test <name>.<case>, and <name>.cases_listed. FIXTURES are
# needed besides the run's own.
#   greeting_blackbox_suite(<name> RUN <run> [PROGRAM <file>] [SELECT <pattern>...]
#       [EXCLUDE <pattern>...] [ENVIRONMENT <var=value>...] [FIXTURES <fixture>...]
#       [LABELS <label>...])
function(greeting_blackbox_suite name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "RUN;PROGRAM"
        "SELECT;EXCLUDE;ENVIRONMENT;FIXTURES;LABELS")
    set(run ${arg_RUN})
    set(program ${arg_PROGRAM})
    if(NOT program)
        set(program $<TARGET_FILE:greeting>)
    endif()
    greeting_blackbox_runner(RUN ${run} SELECT ${arg_SELECT} EXCLUDE ${arg_EXCLUDE})
    if(greeting_run_${run}_runner_launcher)
        greeting_guest_files(FILES ${runner} ${program})
    endif()
    set(scratch ${PROJECT_BINARY_DIR}/tests/scratch/${name})
    greeting_discover_cases(${name} RUNNER ${runner} FILTER ${filter}
        LAUNCHER ${greeting_run_${run}_runner_launcher} SLOTS ${greeting_run_${run}_slots}
        ARGS --program=${program} ${options} --scratch=${scratch}/suite
        ENVIRONMENT ${greeting_run_${run}_environment} ${arg_ENVIRONMENT}
        FIXTURE ${greeting_run_${run}_fixtures} ${arg_FIXTURES} LABELS ${arg_LABELS}
        PROPERTIES TIMEOUT 300)
endfunction()

# The two controls of the suite's cases as SELECT and EXCLUDE choose them:
# each runs every case against its control program, run the way the run
# runs the program, and controls/check_control.py judges the whole.
#   greeting_blackbox_controls(<name> RUN <run> [SELECT <pattern>...]
#       [EXCLUDE <pattern>...] [LABELS <label>...])
function(greeting_blackbox_controls name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "RUN" "SELECT;EXCLUDE;LABELS")
    set(run ${arg_RUN})
    _greeting_control_programs()
    greeting_blackbox_runner(RUN ${run} SELECT ${arg_SELECT} EXCLUDE ${arg_EXCLUDE})
    set(runner_launcher ${greeting_run_${run}_runner_launcher})
    set(scratch ${PROJECT_BINARY_DIR}/tests/scratch/${name})
    # In the folder the guest shares with this machine, where its judge
    # reads them.
    set(results ${GREETING_SHARED_DIR}/${name})
    _greeting_controls_pace(${run} ends_shards reads_elsewhere_shards control_patience)
    if(runner_launcher)
        greeting_guest_files(FILES ${runner} $<TARGET_FILE:greeting_control_ends>
            $<TARGET_FILE:greeting_control_reads_elsewhere>)
    endif()
    # Lists kept whole as one property value each.
    set(properties)
    foreach(property IN ITEMS ENVIRONMENT FIXTURES_REQUIRED)
        if(property STREQUAL "ENVIRONMENT")
            set(value "${greeting_run_${run}_environment}")
        else()
            set(value "${greeting_run_${run}_fixtures}")
        endif()
        if(value)
            string(REPLACE ";" "\\;" value "${value}")
            list(APPEND properties ${property} "${value}")
        endif()
    endforeach()
    if(greeting_run_${run}_slots)
        # Alone in the guest: every slot taken.
        string(REPLACE ";" "\\;" slots "${greeting_run_${run}_slots}")
        list(APPEND properties RESOURCE_LOCK "${slots}")
    endif()
    foreach(control IN ITEMS ends reads_elsewhere)
        set(patience)
        if(control STREQUAL "reads_elsewhere")
            set(patience --patience=${control_patience})
        endif()
        add_test(NAME ${name}.control.${control}
            COMMAND ${GREETING_TIED} ${GREETING_PYTHON3_PROGRAM}
                    ${PROJECT_SOURCE_DIR}/tests/controls/check_control.py
                    --shards ${${control}_shards} ${results}/control-${control} --
                    ${runner_launcher} ${runner} --program=$<TARGET_FILE:greeting_control_${control}>
                    ${options} --control=${control} ${patience}
                    --scratch=${scratch}/control-${control} --gtest_filter=${filter})
        set_tests_properties(${name}.control.${control} PROPERTIES
            LABELS "${arg_LABELS}" TIMEOUT 900 ${properties})
    endforeach()
    # The one that blocks waits out the patience in every case: started
    # first, it runs beside the suite rather than after it.
    set_tests_properties(${name}.control.reads_elsewhere PROPERTIES COST 1000)
endfunction()

# How the controls of a run go: how many shards of each control's run at
# once, and the patience of the one that reads elsewhere. That one waits out
# its patience in every case that checks waiting; shortened here, it fails
# them all the same. The controls' cases mostly wait, so several run at
# once: eight, but in the guest, whose one processor starts Wine for each,
# two for the one that ends.
#   _greeting_controls_pace(<run> <ends shards> <reads_elsewhere shards> <patience>)
function(_greeting_controls_pace run ends reads_elsewhere patience)
    set(${ends} 8 PARENT_SCOPE)
    set(${reads_elsewhere} 8 PARENT_SCOPE)
    if(greeting_run_${run}_runner_launcher)
        set(${ends} 2 PARENT_SCOPE)
        set(${patience} 10 PARENT_SCOPE)
    elseif(greeting_run_way STREQUAL "wine64")
        set(${patience} 15 PARENT_SCOPE)
    else()
        set(${patience} 5 PARENT_SCOPE)
    endif()
endfunction()

# A leg's run of the suite: its cases, and the guards.
#   greeting_blackbox_leg(<name> RUN <run> [SELECT <pattern>...] [EXCLUDE <pattern>...]
#       [ENVIRONMENT <var=value>...] [LABELS <label>...])
function(greeting_blackbox_leg name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "RUN" "SELECT;EXCLUDE;ENVIRONMENT;LABELS")
    greeting_blackbox_suite(${name} RUN ${arg_RUN} SELECT ${arg_SELECT} EXCLUDE ${arg_EXCLUDE}
        ENVIRONMENT ${arg_ENVIRONMENT} LABELS ${arg_LABELS})
    greeting_blackbox_controls(${name} RUN ${arg_RUN} SELECT ${arg_SELECT}
        EXCLUDE ${arg_EXCLUDE} LABELS ${arg_LABELS})
endfunction()

# A group of the suite's cases (blackbox, random): a run of them for each
# way this leg runs the program, named <group><run's suffix> and labelled
# <group>, as a leg declares them, with all their guards, or with
# WITHOUT_CONTROLS only their listing (cases that check no waiting, which
# the controls' judge has nothing to count in); nothing, where the group's
# needs are missing (greeting_blackbox_needs).
#   greeting_blackbox_group(<group> FOR <which tests> [WITHOUT_CONTROLS]
#       [SELECT <pattern>...] [EXCLUDE <pattern>...])
function(greeting_blackbox_group group)
    cmake_parse_arguments(PARSE_ARGV 1 arg "WITHOUT_CONTROLS" "FOR" "SELECT;EXCLUDE")
    greeting_blackbox_needs(found FOR "${arg_FOR}")
    if(NOT found)
        return()
    endif()
    set(declare greeting_blackbox_leg)
    if(arg_WITHOUT_CONTROLS)
        set(declare greeting_blackbox_suite)
    endif()
    foreach(run IN LISTS greeting_runs)
        # The sanitizers of the debug build also report leaks at exit.
        cmake_language(CALL ${declare} ${group}${greeting_run_${run}_suffix} RUN ${run}
            SELECT ${arg_SELECT} EXCLUDE ${arg_EXCLUDE} LABELS ${group}
            ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1")
    endforeach()
endfunction()
