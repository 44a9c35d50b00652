# A Wine runtime on this machine (wine-runtime.sh, README.md here) for one
# prefix of the build folder, as a CTest fixture: <name> starts it (test
# <name>.up) and stops it (<name>.down), with a virtual display for the
# prefix if DISPLAY is given, and the prefix made anew each time it starts
# if FRESH is. Needs GREETING_WINE64_PROGRAM and GREETING_WINESERVER64_PROGRAM
# (greeting_runs finds them for a wine64 leg). Sets <name>_environment in
# the caller, what every test using it runs with, and <name>_state, the
# folder where "up" leaves the display's name.
#   greeting_wine_runtime(<name> PREFIX <dir> [DISPLAY] [FRESH] [LABELS <labels>...])
include_guard(GLOBAL)

function(greeting_wine_runtime name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "DISPLAY;FRESH" "PREFIX" "LABELS")
    greeting_wine_runtime_environment(${arg_PREFIX} environment)
    set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/wine-runtime.sh)
    set(state ${arg_PREFIX}-state)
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

# What every test using the runtime of PREFIX runs with.
#   greeting_wine_runtime_environment(<prefix> <result>)
function(greeting_wine_runtime_environment prefix result)
    set(${result}
        WINEPREFIX=${prefix}
        WINEDEBUG=-all
        WINESERVER=${GREETING_WINESERVER64_PROGRAM}
        # No .NET or HTML engine to install into a new prefix.
        "WINEDLLOVERRIDES=mscoree,mshtml="
        GREETING_PATIENCE_SECONDS=${GREETING_PATIENCE_SECONDS}
        PARENT_SCOPE)
endfunction()
