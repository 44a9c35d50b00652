# Reads the table of legs in CMakePresets.json: every test preset is a leg,
# and its configure preset says how the leg runs the target's programs
# (GREETING_RUN_BY) and which groups of tests it runs (GREETING_TEST_GROUPS).
# The Makefile, the reproducibility check and tests/README.md take their
# lists from here, so that a new leg or group is one entry in the presets.
#
#   cmake -P tools/legs.cmake legs      the legs, one a line, in the presets' order
#   cmake -P tools/legs.cmake package   the configure presets whose leg makes downloads
#   cmake -P tools/legs.cmake preset-for TOOLCHAIN|native
#                                       the configure preset whose leg makes the
#                                       downloads of the platform that toolchain
#                                       file builds for (native: this machine's)
#   cmake -P tools/legs.cmake table     the table as Markdown, for tests/README.md
#   cmake -P tools/legs.cmake check-readme FILE
#                                       fails if FILE's copy of the table is not current
#   cmake -P tools/legs.cmake write-readme FILE
#                                       writes the current table into FILE
#   cmake -P tools/legs.cmake check-platforms FILE
#                                       fails unless the table after FILE's line
#                                       PLATFORMS_MARK has one column per Linux
#                                       leg that makes downloads, named by its
#                                       configure preset in backquotes
#
# A leg whose configure preset does not name both variables itself is an
# error: nothing here guesses. The groups are tests/CMakeLists.txt's
# functions greeting_group_<name>, whose configure step fails on a name it
# does not know; the table's columns are the groups the legs name, in the
# order they first appear.
cmake_minimum_required(VERSION 3.25)

get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(READ "${root}/CMakePresets.json" presets)

set(what "${CMAKE_ARGV3}")
set(file "${CMAKE_ARGV4}")

function(_configure_preset name out_run out_groups)
    string(JSON count LENGTH "${presets}" configurePresets)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(JSON preset_name GET "${presets}" configurePresets ${i} name)
        if(preset_name STREQUAL name)
            foreach(variable IN ITEMS GREETING_RUN_BY GREETING_TEST_GROUPS)
                string(JSON value ERROR_VARIABLE missing
                    GET "${presets}" configurePresets ${i} cacheVariables ${variable})
                if(missing)
                    message(FATAL_ERROR "configure preset ${name} must set ${variable} itself: "
                                        "it is the row of a leg")
                endif()
                set(${variable} "${value}")
            endforeach()
            set(${out_run} "${GREETING_RUN_BY}" PARENT_SCOPE)
            set(${out_groups} "${GREETING_TEST_GROUPS}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "no configure preset called ${name}")
endfunction()

# Every test preset that is not hidden, with its configure preset.
set(legs)
string(JSON count LENGTH "${presets}" testPresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    string(JSON hidden ERROR_VARIABLE no_hidden GET "${presets}" testPresets ${i} hidden)
    if(NOT no_hidden AND hidden)
        continue()
    endif()
    string(JSON name GET "${presets}" testPresets ${i} name)
    string(JSON configure GET "${presets}" testPresets ${i} configurePreset)
    list(APPEND legs ${name})
    set(configure_of_${name} ${configure})
endforeach()
if(NOT legs)
    message(FATAL_ERROR "CMakePresets.json has no test presets: no leg would run")
endif()

function(_table out)
    set(all_groups)
    foreach(leg IN LISTS legs)
        _configure_preset(${configure_of_${leg}} run groups)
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
        _configure_preset(${configure_of_${leg}} run groups)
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

# Prints on standard output (message() would print on standard error).
function(_print text)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${text}")
endfunction()

# The line before a hand-written table with a column per Linux platform.
set(platforms_mark "<!-- one column per Linux platform, its configure preset in backquotes: checked by cmake -P tools/legs.cmake check-platforms -->")

# The table's place in a README: between these two lines.
set(begin "<!-- the legs: written by cmake -P tools/legs.cmake write-readme tests/README.md -->")
set(end "<!-- end of the legs -->")

if(what STREQUAL "legs")
    list(JOIN legs "\n" text)
    _print("${text}")
elseif(what MATCHES "^(package|preset-for)$")
    set(packaging)
    foreach(leg IN LISTS legs)
        _configure_preset(${configure_of_${leg}} run groups)
        if(package IN_LIST groups)
            list(APPEND packaging ${configure_of_${leg}})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES packaging)
    if(NOT packaging)
        message(FATAL_ERROR "no leg runs the package group: nothing makes downloads")
    endif()
    if(what STREQUAL "package")
        list(JOIN packaging "\n" text)
        _print("${text}")
        return()
    endif()
    set(found)
    if(file STREQUAL "native")
        set(file)
    endif()
    string(JSON count LENGTH "${presets}" configurePresets)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(JSON name GET "${presets}" configurePresets ${i} name)
        string(JSON toolchain ERROR_VARIABLE none GET "${presets}" configurePresets ${i} toolchainFile)
        if(none)
            set(toolchain)
        endif()
        get_filename_component(toolchain "${toolchain}" NAME)
        if(name IN_LIST packaging AND "${toolchain}" STREQUAL "${file}")
            list(APPEND found ${name})
        endif()
    endforeach()
    list(LENGTH found count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "the legs that make downloads with the toolchain file '${file}': "
                            "'${found}'; there must be one")
    endif()
    _print("${found}")
elseif(what STREQUAL "table")
    _table(text)
    _print("${text}")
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
    _table(text)
    if(what STREQUAL "write-readme")
        string(SUBSTRING "${readme}" 0 ${from} head)
        string(SUBSTRING "${readme}" ${to} -1 tail)
        file(WRITE "${file}" "${head}${text}${tail}")
    elseif(NOT current STREQUAL text)
        message(FATAL_ERROR "the table of legs in ${file} is not CMakePresets.json's: write it "
                            "again with cmake -P tools/legs.cmake write-readme ${file}\n"
                            "It should be:\n${text}")
    else()
        _print("ok: ${file} shows the legs as CMakePresets.json has them")
    endif()
elseif(what STREQUAL "check-platforms" AND file)
    # The Linux platforms: the legs that make downloads and run their
    # programs here, directly or under an emulator.
    set(linux)
    foreach(leg IN LISTS legs)
        _configure_preset(${configure_of_${leg}} run groups)
        list(GET run 0 way)
        if(package IN_LIST groups AND way MATCHES "^(direct|emulator)$")
            list(APPEND linux ${configure_of_${leg}})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES linux)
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
    _print("ok: ${file}'s table of platforms has a column for each Linux platform: ${named}")
else()
    message(FATAL_ERROR "usage: cmake -P tools/legs.cmake legs|package|preset-for TOOLCHAIN|native|table|"
                        "check-readme FILE|write-readme FILE|check-platforms FILE")
endif()
