# What the shipped program carries of other projects: the static program
# links the C library, the C++ library and GCC's runtime (on Windows,
# mingw-w64's runtime and GCC's stack protector too) into itself. Found
# here once, at configure time, from the toolchain that links it; the
# .deb's Built-Using and Static-Built-Using fields, the RPM's
# bundled() provides and every download's bill of materials
# (packaging/sbom.py) are all written from these facts.
#
# For each library the compiler is asked which file it links
# (-print-file-name), dpkg which package installed that file, and
# dpkg-query that package's version and source package: nothing is
# written by hand but which files make up which library, and their
# licenses. Where the facts cannot be had (a dynamically linked build,
# a toolchain dpkg did not install) the downloads name no bundled
# library and carry no bill of materials; a test leg stops instead.
#
#   greeting_bundled_facts(<target>)
# sets, in the caller:
#   greeting_bundled_facts_file   the facts as JSON (for sbom.py), or empty
#   greeting_built_using          "glibc (= 2.36-9+deb12u14)", ...
#   greeting_static_built_using   every source package linked in, likewise
#   greeting_rpm_bundled          "bundled(glibc) = 2.36, ..."
# The package tests read the linker's map of <target> (its property
# GREETING_LINK_MAP, cmake/Hardening.cmake) to see what the link really
# took in.
include_guard(GLOBAL)

# The libraries, as "name|license|file,file|kind": the files the compiler
# links for each (startup objects come from the same packages), and the
# license of what those files hold, as an SPDX expression.
#
# Kind says what the Debian package must name. Debian policy 7.8 wants
# Built-Using only for sources whose license requires their source to be
# kept available beside a binary that contains them: glibc (LGPL-2.1+,
# whose section 6 asks for the library's source with a statically linked
# program). libstdc++ and libgcc are GPL-3+ with the GCC Runtime Library
# Exception, which lets a program compiled by GCC carry them under its own
# terms, so they are only in Static-Built-Using (every source linked in,
# so that a security update of any of them can find this package). A
# cross build's libraries come from Debian's cross-toolchain packages
# (sources cross-toolchain-base and gcc-12-cross, or their -ports twins),
# which name glibc's and GCC's sources in their own Built-Using.
set(_greeting_bundled_linux
    "glibc|LGPL-2.1-or-later|libc.a|source-kept"
    "libstdc++|GPL-3.0-or-later WITH GCC-exception-3.1|libstdc++.a|static"
    "libgcc|GPL-3.0-or-later WITH GCC-exception-3.1|libgcc.a,libgcc_eh.a|static")
# mingw-w64's runtime: its start-up code and C library additions, the
# msvcrt.dll wrappers, and the import stubs of the system DLLs the runtime
# calls (ZPL-2.1 is the license of its files but for a few public-domain
# and BSD-style ones; Debian's copyright file of mingw-w64-*-dev lists
# them). The win32 thread model links no winpthreads. libssp is GCC's stack
# protector runtime (-fstack-protector-strong), which mingw-w64 10 lacks.
set(_greeting_bundled_windows
    "mingw-w64-crt|ZPL-2.1|libmingw32.a,libmingwex.a,libmsvcrt.a,libkernel32.a,libadvapi32.a|static"
    "libstdc++|GPL-3.0-or-later WITH GCC-exception-3.1|libstdc++.a|static"
    "libgcc|GPL-3.0-or-later WITH GCC-exception-3.1|libgcc.a,libgcc_eh.a|static"
    "libssp|GPL-3.0-or-later WITH GCC-exception-3.1|libssp.a|static")

# The reason the facts cannot be had: stops a test leg, else is said once.
function(_greeting_bundled_unknown reason)
    if(GREETING_TESTS_REQUIRED)
        message(FATAL_ERROR "${reason}. The package tests check the bundled libraries every "
                            "download names; configure with -DGREETING_TESTS_REQUIRED=OFF to "
                            "pack without them.")
    endif()
    message(STATUS "${reason}: the downloads name no bundled library and carry no bill of "
                   "materials")
endfunction()

# Debian's upstream version: the package version without its epoch and
# its Debian revision (cross-toolchain packages carry glibc's and GCC's
# versions in their own: 2.36-8cross1).
function(_greeting_upstream_version version result)
    string(REGEX REPLACE "^[0-9]+:" "" version "${version}")
    string(REGEX REPLACE "-[^-]*$" "" version "${version}")
    set(${result} "${version}" PARENT_SCOPE)
endfunction()

function(greeting_bundled_facts target)
    foreach(variable IN ITEMS bundled_facts_file built_using static_built_using rpm_bundled)
        set(greeting_${variable} "" PARENT_SCOPE)
    endforeach()
    if(NOT GREETING_STATIC)
        return()
    endif()

    if(WIN32)
        set(table ${_greeting_bundled_windows})
    else()
        set(table ${_greeting_bundled_linux})
    endif()
    find_program(GREETING_DPKG_PROGRAM dpkg NO_CMAKE_FIND_ROOT_PATH)
    find_program(GREETING_DPKG_QUERY_PROGRAM dpkg-query NO_CMAKE_FIND_ROOT_PATH)
    if(NOT GREETING_DPKG_PROGRAM OR NOT GREETING_DPKG_QUERY_PROGRAM)
        _greeting_bundled_unknown("dpkg and dpkg-query not found")
        return()
    endif()

    # The distribution the packages are from, as package URLs name it
    # (pkg:deb/debian/...?distro=debian-12).
    set(os_id)
    set(os_version)
    if(EXISTS /etc/os-release)
        file(STRINGS /etc/os-release os_release REGEX "^(ID|VERSION_ID|VERSION_CODENAME)=")
        foreach(line IN LISTS os_release)
            string(REGEX MATCH "^([A-Z_]+)=\"?([^\"]*)\"?$" _ "${line}")
            if(CMAKE_MATCH_1 STREQUAL "ID")
                set(os_id "${CMAKE_MATCH_2}")
            elseif(CMAKE_MATCH_1 STREQUAL "VERSION_ID" OR (NOT os_version AND CMAKE_MATCH_2))
                set(os_version "${CMAKE_MATCH_2}")
            endif()
        endforeach()
    endif()
    if(NOT os_id OR NOT os_version)
        _greeting_bundled_unknown("/etc/os-release names no distribution and release")
        return()
    endif()

    set(json "[]")
    set(built_using)
    set(static_built_using)
    set(rpm_bundled)
    set(index 0)
    foreach(row IN LISTS table)
        string(REPLACE "|" ";" row "${row}")
        list(GET row 0 name)
        list(GET row 1 license)
        list(GET row 2 files)
        list(GET row 3 kind)
        string(REPLACE "," ";" files "${files}")
        set(paths "[]")
        set(package)
        foreach(file IN LISTS files)
            execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${file}
                OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
            # The compiler answers with the bare name when it has no such file.
            if(failed OR NOT IS_ABSOLUTE "${path}")
                _greeting_bundled_unknown("${CMAKE_CXX_COMPILER} links no ${file}")
                return()
            endif()
            file(REAL_PATH "${path}" path)
            execute_process(COMMAND ${GREETING_DPKG_PROGRAM} -S "${path}"
                OUTPUT_VARIABLE owners ERROR_QUIET)
            # "libc6-dev:amd64: /usr/lib/x86_64-linux-gnu/libc.a" (diversions
            # are lines of their own, and a path several packages share
            # names them all, with commas).
            string(REPLACE "\n" ";" owners "${owners}")
            set(owner)
            foreach(line IN LISTS owners)
                string(FIND "${line}" ": ${path}" at REVERSE)
                string(LENGTH "${line}" length)
                string(LENGTH ": ${path}" tail)
                math(EXPR end "${length} - ${tail}")
                if(NOT owner AND NOT line MATCHES "^diversion " AND at EQUAL end)
                    string(SUBSTRING "${line}" 0 ${at} owner)
                endif()
            endforeach()
            if(NOT owner OR owner MATCHES ",")
                _greeting_bundled_unknown("no single Debian package holds ${path} (${file} for ${name})")
                return()
            endif()
            if(package AND NOT owner STREQUAL package)
                _greeting_bundled_unknown("${name}'s files come from two packages, ${package} and ${owner}")
                return()
            endif()
            set(package "${owner}")
            string(JSON paths SET "${paths}" 999999 "\"${path}\"")
        endforeach()
        execute_process(COMMAND ${GREETING_DPKG_QUERY_PROGRAM} --show
                "--showformat=\${Package}|\${Architecture}|\${Version}|\${source:Package}|\${source:Version}"
                "${package}"
            OUTPUT_VARIABLE fields RESULT_VARIABLE failed ERROR_QUIET)
        string(REPLACE "|" ";" fields "${fields}")
        list(LENGTH fields count)
        if(failed OR NOT count EQUAL 5)
            _greeting_bundled_unknown("dpkg-query knows no package ${package}")
            return()
        endif()
        list(GET fields 0 binary)
        list(GET fields 1 architecture)
        list(GET fields 2 version)
        list(GET fields 3 source)
        list(GET fields 4 source_version)
        _greeting_upstream_version("${version}" upstream)

        set(component "{}")
        foreach(pair IN ITEMS name license kind binary architecture version source source_version
                              upstream)
            string(JSON component SET "${component}" "${pair}" "\"${${pair}}\"")
        endforeach()
        string(JSON component SET "${component}" files "${paths}")
        string(JSON json SET "${json}" ${index} "${component}")
        math(EXPR index "${index} + 1")

        if(kind STREQUAL "source-kept")
            list(APPEND built_using "${source} (= ${source_version})")
        endif()
        list(APPEND static_built_using "${source} (= ${source_version})")
        list(APPEND rpm_bundled "bundled(${name}) = ${upstream}")
    endforeach()
    list(REMOVE_DUPLICATES static_built_using)
    list(SORT static_built_using)
    list(SORT built_using)
    list(JOIN built_using ", " built_using)
    list(JOIN static_built_using ", " static_built_using)
    list(JOIN rpm_bundled ", " rpm_bundled)

    set(facts "{}")
    string(JSON facts SET "${facts}" distribution "\"${os_id}\"")
    string(JSON facts SET "${facts}" distribution_release "\"${os_version}\"")
    string(JSON facts SET "${facts}" libraries "${json}")
    set(facts_file ${PROJECT_BINARY_DIR}/bundled.json)
    file(CONFIGURE OUTPUT ${facts_file} CONTENT "${facts}\n" @ONLY)

    set(greeting_bundled_facts_file "${facts_file}" PARENT_SCOPE)
    set(greeting_built_using "${built_using}" PARENT_SCOPE)
    set(greeting_static_built_using "${static_built_using}" PARENT_SCOPE)
    set(greeting_rpm_bundled "${rpm_bundled}" PARENT_SCOPE)
endfunction()

# After cpack has made a download, the Debian package gets its Built-Using
# fields and every download its bill of materials beside it, named for it
# (greeting_1.0.0_amd64.deb.cdx.json): packaging/cpack-bundled.cmake.in,
# appended to the caller's CPACK_POST_BUILD_SCRIPTS, so it runs after the
# .msi is made from the zip's files. Reads the caller's CPack settings.
#   greeting_bundled_downloads(<target> LICENSE <SPDX expression> [MSI])
function(greeting_bundled_downloads target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "MSI" "LICENSE" "")
    if(NOT greeting_bundled_facts_file)
        return()
    endif()
    # Debian's python3: the scripts need nothing but its standard library.
    find_program(GREETING_PACKAGING_PYTHON python3 HINTS /usr/bin NO_CMAKE_FIND_ROOT_PATH)
    if(NOT GREETING_PACKAGING_PYTHON)
        _greeting_bundled_unknown("python3 not found")
        return()
    endif()
    set(greeting_makes_msi OFF)
    if(arg_MSI)
        set(greeting_makes_msi ON)
    endif()
    set(greeting_license "${arg_LICENSE}")
    # The program's path is known once the build is generated.
    configure_file(${PROJECT_SOURCE_DIR}/packaging/cpack-bundled.cmake.in
        ${PROJECT_BINARY_DIR}/cpack-bundled.cmake.in @ONLY)
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/cpack-bundled.cmake
        INPUT ${PROJECT_BINARY_DIR}/cpack-bundled.cmake.in)
    set(scripts ${CPACK_POST_BUILD_SCRIPTS} ${PROJECT_BINARY_DIR}/cpack-bundled.cmake)
    set(CPACK_POST_BUILD_SCRIPTS ${scripts} PARENT_SCOPE)
endfunction()
