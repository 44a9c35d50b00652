# What a group of tests needs, found on this machine (never in a cross
# build's target root). A group asks for everything it needs first, then
# registers all of its tests or none:
#
#   greeting_needs(found FOR "the signing tests" PROGRAMS gpg:gpg ...)
#   if(NOT found)
#       return()
#   endif()
#
# Where something is missing, a test leg (GREETING_TESTS_REQUIRED, set by
# `make leg-NAME`) stops its configure step here, naming it and its Debian
# package, so that a suite never shrinks unseen; any other developer build
# says which tests it leaves out, and goes on.
include_guard(GLOBAL)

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

# Sets <result> to TRUE when everything asked for is found, else to FALSE
# once greeting_missing_test_dependency has stopped a test leg or said what
# is left out. Each need names the Debian package that holds it:
#   PROGRAMS  NAME[|OTHER...]:PACKAGE, found into GREETING_<NAME>_PROGRAM
#             (OTHER names are tried after NAME; PATHS adds folders)
#   HEADERS   HEADER:PACKAGE, whose folder goes into GREETING_<HEADER>_INCLUDE
#   PYTHON_MODULES  MODULE:PACKAGE, importable by GREETING_PYTHON3_PROGRAM
#                   (ask for python3 among the PROGRAMS)
#   MISSING   what the caller already knows is missing, as it is to be said
#             ("wixl (Debian package wixl)")
#   greeting_needs(<result> FOR <which tests> [PROGRAMS ...] [PATHS ...]
#                  [HEADERS ...] [PYTHON_MODULES ...] [MISSING ...])
function(greeting_needs result)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOR"
        "PROGRAMS;PATHS;HEADERS;PYTHON_MODULES;MISSING")
    set(missing ${arg_MISSING})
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
