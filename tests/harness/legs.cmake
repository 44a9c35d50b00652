# The table of legs in CMakePresets.json: every test preset that is not
# hidden is a leg, and its row is its vendor field "greeting": "runBy",
# how the leg runs the target's programs (greeting_runs, Runs.cmake), and
# "groups", the groups of tests it runs (the folders of tests/). The
# Makefile, the release recipe, the reproducibility check, the tests'
# configure step and tests/README.md take their lists from here, so that a
# new leg or group is one entry in the presets.
#
#   cmake -P tests/harness/legs.cmake legs     the legs, one a line, in the presets' order
#   cmake -P tests/harness/legs.cmake package  the configure presets whose leg makes downloads
#   cmake -P tests/harness/legs.cmake table    the table as Markdown, for tests/README.md
#   cmake -P tests/harness/legs.cmake check-readme FILE
#                                       fails if FILE's copy of the table is not current
#   cmake -P tests/harness/legs.cmake write-readme FILE
#                                       writes the current table into FILE
#   cmake -P tests/harness/legs.cmake check-platforms FILE
#                                       fails unless the table after FILE's line
#                                       PLATFORMS_MARK has one column per Linux
#                                       leg that makes downloads, named by its
#                                       configure preset in backquotes
#
# Included, it defines greeting_legs() and greeting_leg_row() for the
# tests' configure step. A leg without both parts of its row is an error:
# nothing here guesses.
cmake_minimum_required(VERSION 3.25)
include_guard(GLOBAL)

get_filename_component(_greeting_legs_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)

# A JSON array of strings as a CMake list.
function(_greeting_json_list json out)
    string(JSON count LENGTH "${json}")
    set(items)
    if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            string(JSON item GET "${json}" ${i})
            list(APPEND items "${item}")
        endforeach()
    endif()
    set(${out} "${items}" PARENT_SCOPE)
endfunction()

# The legs, in the presets' order, and each one's configure preset and row:
#   greeting_legs(<legs>)
#   greeting_leg_row(<leg> <configure preset> <run by> <groups>)
function(greeting_legs out)
    file(READ "${_greeting_legs_root}/CMakePresets.json" presets)
    string(JSON count LENGTH "${presets}" testPresets)
    math(EXPR last "${count} - 1")
    set(legs)
    foreach(i RANGE ${last})
        string(JSON hidden ERROR_VARIABLE no_hidden GET "${presets}" testPresets ${i} hidden)
        if(NOT no_hidden AND hidden)
            continue()
        endif()
        string(JSON name GET "${presets}" testPresets ${i} name)
        list(APPEND legs ${name})
    endforeach()
    if(NOT legs)
        message(FATAL_ERROR "CMakePresets.json has no test presets: no leg would run")
    endif()
    set(${out} ${legs} PARENT_SCOPE)
endfunction()

function(greeting_leg_row leg out_configure out_run_by out_groups)
    file(READ "${_greeting_legs_root}/CMakePresets.json" presets)
    string(JSON count LENGTH "${presets}" testPresets)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(JSON name GET "${presets}" testPresets ${i} name)
        if(NOT name STREQUAL leg)
            continue()
        endif()
        string(JSON preset GET "${presets}" testPresets ${i} configurePreset)
        foreach(part IN ITEMS runBy groups)
            string(JSON value ERROR_VARIABLE missing
                GET "${presets}" testPresets ${i} vendor greeting ${part})
            if(missing)
                message(FATAL_ERROR "test preset ${leg} must name its '${part}' in its vendor "
                                    "field \"greeting\": it is the row of a leg")
            endif()
            _greeting_json_list("${value}" row_${part})
        endforeach()
        set(${out_configure} ${preset} PARENT_SCOPE)
        set(${out_run_by} "${row_runBy}" PARENT_SCOPE)
        set(${out_groups} "${row_groups}" PARENT_SCOPE)
        return()
    endforeach()
    message(FATAL_ERROR "no test preset called ${leg}")
endfunction()

# The table as Markdown: a column for each group, in the order the legs
# first name them.
function(_greeting_legs_table out)
    greeting_legs(legs)
    set(all_groups)
    foreach(leg IN LISTS legs)
        greeting_leg_row(${leg} configure run groups)
        list(APPEND all_groups ${groups})
    endforeach()
    list(REMOVE_DUPLICATES all_groups)
    set(header "| leg | its programs run | ${all_groups} |")
    string(REPLACE ";" " | " header "${header}")
    set(rule "| --- | ---")
    foreach(group IN LISTS all_groups)
        string(APPEND rule " | :-:")
    endforeach()
    set(text "${header}\n${rule} |\n")
    foreach(leg IN LISTS legs)
        greeting_leg_row(${leg} configure run groups)
        list(POP_FRONT run way)
        list(JOIN run ", " variants)
        if(variants)
            set(way "${way}: ${variants}")
        endif()
        set(row "| `${leg}` | ${way}")
        foreach(group IN LISTS all_groups)
            if(group IN_LIST groups)
                string(APPEND row " | x")
            else()
                string(APPEND row " | ")
            endif()
        endforeach()
        string(APPEND text "${row} |\n")
    endforeach()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The configure presets whose leg has the group GROUP and, if given, runs
# its programs one of the WAYS.
function(_greeting_legs_presets_with group out)
    greeting_legs(legs)
    set(presets)
    foreach(leg IN LISTS legs)
        greeting_leg_row(${leg} configure run groups)
        list(GET run 0 way)
        if(group IN_LIST groups AND (NOT ARGN OR way IN_LIST ARGN))
            list(APPEND presets ${configure})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES presets)
    set(${out} "${presets}" PARENT_SCOPE)
endfunction()

# Prints on standard output (message() would print on standard error).
function(_greeting_legs_print text)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${text}")
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    return()
endif()

set(what "${CMAKE_ARGV3}")
set(file "${CMAKE_ARGV4}")
# The line before a hand-written table with a column per Linux platform.
set(platforms_mark "<!-- one column per Linux platform, its configure preset in backquotes: checked by cmake -P tests/harness/legs.cmake check-platforms -->")
# The table's place in a README: between these two lines.
set(begin "<!-- the legs: written by cmake -P tests/harness/legs.cmake write-readme tests/README.md -->")
set(end "<!-- end of the legs -->")

if(what STREQUAL "legs")
    greeting_legs(legs)
    list(JOIN legs "\n" text)
    _greeting_legs_print("${text}")
elseif(what STREQUAL "package")
    _greeting_legs_presets_with(package presets)
    if(NOT presets)
        message(FATAL_ERROR "no leg runs the package group: nothing makes downloads")
    endif()
    list(JOIN presets "\n" text)
    _greeting_legs_print("${text}")
elseif(what STREQUAL "table")
    _greeting_legs_table(text)
    _greeting_legs_print("${text}")
elseif(what MATCHES "^(check|write)-readme$" AND file)
    file(READ "${file}" readme)
    string(FIND "${readme}" "${begin}\n" from)
    string(FIND "${readme}" "${end}" to)
    if(from LESS 0 OR to LESS from)
        message(FATAL_ERROR "${file} has no place for the table: a line '${begin}', "
                            "later a line '${end}'")
    endif()
    string(LENGTH "${begin}\n" skip)
    math(EXPR from "${from} + ${skip}")
    math(EXPR length "${to} - ${from}")
    string(SUBSTRING "${readme}" ${from} ${length} current)
    _greeting_legs_table(text)
    if(what STREQUAL "write-readme")
        string(SUBSTRING "${readme}" 0 ${from} head)
        string(SUBSTRING "${readme}" ${to} -1 tail)
        file(WRITE "${file}" "${head}${text}${tail}")
    elseif(NOT current STREQUAL text)
        message(FATAL_ERROR "the table of legs in ${file} is not CMakePresets.json's: write it "
                            "again with cmake -P tests/harness/legs.cmake write-readme ${file}\n"
                            "It should be:\n${text}")
    else()
        _greeting_legs_print("ok: ${file} shows the legs as CMakePresets.json has them")
    endif()
elseif(what STREQUAL "check-platforms" AND file)
    # The Linux platforms: the legs that make downloads and run their
    # programs here, directly or under an emulator.
    _greeting_legs_presets_with(package linux direct emulator)
    file(STRINGS "${file}" lines)
    list(FIND lines "${platforms_mark}" at)
    list(LENGTH lines count)
    math(EXPR at "${at} + 1")
    if(at EQUAL 0 OR at EQUAL count)
        message(FATAL_ERROR "${file} has no line '${platforms_mark}' before a table")
    endif()
    list(GET lines ${at} header)
    string(REGEX MATCHALL "`[^`]+`" named "${header}")
    list(TRANSFORM named REPLACE "`" "")
    set(sorted_named ${named})
    set(sorted_linux ${linux})
    list(SORT sorted_named)
    list(SORT sorted_linux)
    if(NOT sorted_named STREQUAL sorted_linux)
        list(JOIN named ", " named)
        list(JOIN linux ", " linux)
        message(FATAL_ERROR "the table of platforms in ${file} has columns for '${named}'; "
                            "CMakePresets.json's Linux platforms are '${linux}'")
    endif()
    list(JOIN named ", " named)
    _greeting_legs_print("ok: ${file}'s table of platforms has a column for each Linux platform: ${named}")
else()
    message(FATAL_ERROR "usage: cmake -P tests/harness/legs.cmake legs|package|table|"
                        "check-readme FILE|write-readme FILE|check-platforms FILE")
endif()
