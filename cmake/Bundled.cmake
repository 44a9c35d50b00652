# What the shipped program carries of other projects, and what its
# downloads say of them. The static program links the C library, the C++
# library and GCC's runtime (on Windows, mingw-w64's runtime and GCC's
# stack protector too) into itself. Which works those are is found when the
# program is linked, from the linker's map (GREETING_LINK_MAP,
# cmake/Hardening.cmake) and dpkg, by packaging/bundled.py: nothing names a
# library by hand but the license of each work. From those facts come:
#   bundled.json          the facts (packaging/sbom.py writes each
#                         download's bill of materials from them)
#   THIRD-PARTY-NOTICES   beside LICENSE in every download: each work, its
#                         license and package, the GNU C Library's source
#                         and how to relink against a changed one, each
#                         work's copyright file and the licenses' texts
#   copyright             the Linux packages' Debian copyright file (DEP-5):
#                         packaging/debian/copyright, then each work
# and, when cpack packs, the .deb's Built-Using and Static-Built-Using and
# the RPM's License and bundled() provides (bundled.py field).
#
# Where the facts cannot be had (a dynamically linked build, no dpkg or
# python3) the downloads carry LICENSE and packaging/debian/copyright alone
# and no bill of materials; the package tests then register none of theirs.
#
#   greeting_bundled(<target> LICENSE <SPDX> [MSI])
# sets, in the caller:
#   greeting_bundled_facts_file  bundled.json in the build folder, or empty
#   greeting_notices_file        THIRD-PARTY-NOTICES in the build folder, or empty
#   greeting_copyright_file      the Debian copyright file the Linux packages carry
# and appends the script that writes the Built-Using fields and the bills
# of materials to the caller's CPACK_POST_BUILD_SCRIPTS (after the .msi's,
# with MSI, so that the .msi has its own).
include_guard(GLOBAL)

# The reason the facts cannot be had, said once.
function(_greeting_bundled_unknown reason)
    message(STATUS "${reason}: the downloads name no bundled library and carry no notices of "
                   "them and no bill of materials")
endfunction()

# The configure preset the notices' relinking commands name: the one this
# build came from (the presets set GREETING_PRESET to their own name).
set(GREETING_PRESET "" CACHE STRING
    "The configure preset this build came from, which the notices' relinking commands name")

function(greeting_bundled target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "MSI" "LICENSE" "")
    set(head ${PROJECT_SOURCE_DIR}/packaging/debian/copyright)
    foreach(variable IN ITEMS bundled_facts_file notices_file)
        set(greeting_${variable} "" PARENT_SCOPE)
    endforeach()
    set(greeting_copyright_file ${head} PARENT_SCOPE)
    if(NOT GREETING_STATIC)
        return()
    endif()
    find_program(GREETING_DPKG_PROGRAM dpkg NO_CMAKE_FIND_ROOT_PATH)
    find_program(GREETING_DPKG_QUERY_PROGRAM dpkg-query NO_CMAKE_FIND_ROOT_PATH)
    # Debian's python3: the scripts need nothing but its standard library.
    find_program(GREETING_PACKAGING_PYTHON python3 HINTS /usr/bin NO_CMAKE_FIND_ROOT_PATH)
    if(NOT GREETING_DPKG_PROGRAM OR NOT GREETING_DPKG_QUERY_PROGRAM)
        _greeting_bundled_unknown("dpkg and dpkg-query not found")
        return()
    endif()
    if(NOT GREETING_PACKAGING_PYTHON)
        _greeting_bundled_unknown("python3 not found")
        return()
    endif()
    set(preset ${GREETING_PRESET})
    if(NOT preset)
        set(preset release)
        if(CMAKE_CROSSCOMPILING)
            message(STATUS "The notices' relinking commands name the preset 'release': "
                           "set GREETING_PRESET to the preset that builds this platform")
        endif()
    endif()

    set(script ${PROJECT_SOURCE_DIR}/packaging/bundled.py)
    set(template ${PROJECT_SOURCE_DIR}/packaging/notices/source-and-relink.txt)
    set(dir ${PROJECT_BINARY_DIR}/bundled)
    set(facts ${dir}/bundled.json)
    set(notices ${dir}/THIRD-PARTY-NOTICES)
    set(outputs ${facts} ${notices})
    set(copyright_command)
    if(NOT WIN32)
        set(copyright ${dir}/copyright)
        list(APPEND outputs ${copyright})
        set(copyright_command COMMAND ${GREETING_PACKAGING_PYTHON} ${script} copyright
            --facts ${facts} --head ${head} --output ${copyright})
        set(greeting_copyright_file ${copyright} PARENT_SCOPE)
    endif()
    add_custom_command(OUTPUT ${outputs}
        COMMAND ${GREETING_PACKAGING_PYTHON} ${script} facts
                --map $<TARGET_PROPERTY:${target},GREETING_LINK_MAP> --output ${facts}
        COMMAND ${GREETING_PACKAGING_PYTHON} ${script} notices --facts ${facts}
                --template ${template} --preset ${preset} --version ${PROJECT_VERSION}
                --output ${notices}
        ${copyright_command}
        DEPENDS ${target} ${script} ${template} ${head}
        COMMENT "Finding what ${target} carries of other projects, and their notices"
        VERBATIM)
    add_custom_target(${target}_bundled ALL DEPENDS ${outputs})

    set(greeting_bundled_facts_file ${facts})
    set(greeting_bundled_facts_file ${facts} PARENT_SCOPE)
    set(greeting_notices_file ${notices} PARENT_SCOPE)
    set(greeting_makes_msi OFF)
    if(arg_MSI)
        set(greeting_makes_msi ON)
    endif()
    set(greeting_license "${arg_LICENSE}")
    if(WIN32)
        set(greeting_carried_program "\${CPACK_TEMPORARY_DIRECTORY}/$<TARGET_FILE_NAME:${target}>")
    else()
        set(greeting_carried_program "$<TARGET_FILE:${target}>")
    endif()
    # The program's path is known once the build is generated.
    configure_file(${PROJECT_SOURCE_DIR}/packaging/cpack-bundled.cmake.in
        ${PROJECT_BINARY_DIR}/cpack-bundled.cmake.in @ONLY)
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/cpack-bundled.cmake
        INPUT ${PROJECT_BINARY_DIR}/cpack-bundled.cmake.in)
    set(scripts ${CPACK_POST_BUILD_SCRIPTS} ${PROJECT_BINARY_DIR}/cpack-bundled.cmake)
    set(CPACK_POST_BUILD_SCRIPTS ${scripts} PARENT_SCOPE)
endfunction()
