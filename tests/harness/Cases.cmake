# The test runners, and their cases as CTest tests.
include_guard(GLOBAL)

# A test runner: tests/runners/<name>, a project of its own (a cross build
# cannot build it), built by runners/build.cmake in
# GREETING_RUNNERS_DIR/<name>, which the presets share between their build
# folders. Declared once per build folder, whatever asks for it again.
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
        COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/tests/runners/${name}
                -DBINARY_DIR=${binary_dir}
                -DWARNINGS_AS_ERRORS=$<BOOL:${CMAKE_COMPILE_WARNING_AS_ERROR}>
                -P ${PROJECT_SOURCE_DIR}/tests/runners/build.cmake
        BYPRODUCTS ${byproducts}
        COMMENT "Building the ${name} runner in ${binary_dir}"
        VERBATIM)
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
# LAUNCHER, if given (a machine the runner must run in). FILTER, the
# runner's --gtest_filter, selects the cases (shown in the listing's
# command, which cases_listed runs). PROPERTIES takes
# properties of one value each. Each case takes every resource lock of
# LOCKS, and one of SLOTS, in turn: as many cases run at once as there are
# slots, and a test that takes every slot runs alone.
#   greeting_discover_cases(<name> RUNNER <path> [FILTER <filter>] [ARGS <word>...]
#       [LAUNCHER <word>...] [ENVIRONMENT <var=value>...]
#       [FIXTURE <fixture>...] [LABELS <label>...] [LOCKS <lock>...] [SLOTS <lock>...]
#       [PROPERTIES <property> <value>...])
function(greeting_discover_cases name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "RUNNER;FILTER"
        "ARGS;LAUNCHER;ENVIRONMENT;FIXTURE;LABELS;LOCKS;SLOTS;PROPERTIES")
    if(NOT name MATCHES "^[A-Za-z0-9_.-]+$")
        message(FATAL_ERROR "greeting_discover_cases: '${name}' is no plain test name")
    endif()
    set(filter)
    set(filter_word)
    if(arg_FILTER)
        set(filter "--gtest_filter=${arg_FILTER}")
        set(filter_word "[==[${filter}]==]")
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
    foreach(words IN ITEMS launcher argument)
        set(${words}_words)
    endforeach()
    foreach(word IN LISTS arg_LAUNCHER)
        string(APPEND launcher_words " [==[${word}]==]")
    endforeach()
    foreach(word IN LISTS arg_ARGS)
        string(APPEND argument_words " [==[${word}]==]")
    endforeach()
    set(patience ${GREETING_PATIENCE_SECONDS})
    set(runner ${arg_RUNNER})
    set(slots "${arg_SLOTS}")
    set(locks "${arg_LOCKS}")
    file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/cases.cmake.in template)
    string(CONFIGURE "${template}" content @ONLY)
    set(cases_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_cases.cmake)
    file(GENERATE OUTPUT ${cases_file} CONTENT "${content}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${cases_file})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/cases.cmake.in)
endfunction()
