# What the test folders share: finding what a test needs, building a test
# runner for this machine, and the Wine runtime the Windows tests run under.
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

# Finds the programs a group of tests runs, each given as NAME:PACKAGE (the
# Debian package that holds it), into GREETING_<NAME>_PROGRAM; NAME may list
# other names to try after it, as NAME|OTHER. <result> is true when all were
# found.
#   greeting_test_programs(<result> FOR <which tests> PROGRAMS <name:package>...
#                          [PATHS <extra folders>...])
function(greeting_test_programs result)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOR" "PROGRAMS;PATHS")
    set(missing)
    foreach(entry IN LISTS arg_PROGRAMS)
        string(REPLACE ":" ";" parts "${entry}")
        list(GET parts 0 names)
        list(GET parts 1 package)
        string(REPLACE "|" ";" names "${names}")
        list(GET names 0 name)
        string(MAKE_C_IDENTIFIER "GREETING_${name}_PROGRAM" variable)
        string(TOUPPER "${variable}" variable)
        # Cross builds look for programs on this machine, not in the target's root.
        find_program(${variable} NAMES ${names} PATHS ${arg_PATHS} NO_CMAKE_FIND_ROOT_PATH)
        if(NOT ${variable})
            list(APPEND missing "${name} (Debian package ${package})")
        endif()
    endforeach()
    if(missing)
        greeting_missing_test_dependency("${arg_FOR}" ${missing})
        set(${result} FALSE PARENT_SCOPE)
    else()
        set(${result} TRUE PARENT_SCOPE)
    endif()
endfunction()

# Whether this machine's GoogleTest is there for a runner built for it (see
# greeting_host_runner); a cross build cannot find it the usual way.
function(greeting_host_gtest result)
    find_path(GREETING_HOST_GTEST_INCLUDE gtest/gtest.h NO_CMAKE_FIND_ROOT_PATH)
    if(GREETING_HOST_GTEST_INCLUDE)
        set(${result} TRUE PARENT_SCOPE)
    else()
        greeting_missing_test_dependency("the black-box tests"
            "GoogleTest (Debian package libgtest-dev)")
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()

# A test runner built for this machine from its own folder, which is a
# project of its own (a cross build cannot build it); LINK_FLAGS, e.g.
# -static for a runner that runs in the emulated guest.
#   greeting_host_runner(<name> SOURCE_DIR <dir> PROGRAM <runner's file name>
#                        [LINK_FLAGS <flags>])
# The runner is then ${CMAKE_CURRENT_BINARY_DIR}/<name>/<runner's file name>.
function(greeting_host_runner name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCE_DIR;PROGRAM;LINK_FLAGS" "")
    include(ExternalProject)
    ExternalProject_Add(${name}
        SOURCE_DIR ${arg_SOURCE_DIR}
        BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/${name}
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
                   -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
                   "-DCMAKE_EXE_LINKER_FLAGS=${arg_LINK_FLAGS}"
        CMAKE_CACHE_ARGS -DCMAKE_TOOLCHAIN_FILE:FILEPATH=
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/${name}/${arg_PROGRAM})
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
