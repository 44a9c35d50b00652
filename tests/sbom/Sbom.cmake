# What each download says it carries: its bill of materials is valid
# CycloneDX by the validator of CycloneDX's own library
# (package.sbom_valid), and it, the .deb's Built-Using fields, the RPM's
# License and bundled() provides, the notices and the Debian copyright file
# name the works the linker's map shows were linked into the program, at
# the versions dpkg reports for them now, under the licenses their own
# copyright files give (package.bundled_libraries).
#   greeting_sbom_tests(<download>...)
# The downloads are those the packages fixture makes; each one's bill of
# materials is <download>.cdx.json beside it.
function(greeting_sbom_tests)
    if(NOT greeting_bundled_facts_file)
        # cmake/Bundled.cmake said why, and stopped a test leg.
        return()
    endif()
    greeting_require(FOR "the bill of materials tests"
        PROGRAMS python3:python3 node:nodejs dpkg:dpkg dpkg-query:dpkg)
    # The validator is installed from npm outside the checkout, at the
    # versions package-lock.json pins (tools/install-sbom-validator.sh).
    set(cache "$ENV{GREETING_CACHE_DIR}")
    if(NOT cache)
        set(cache /var/cache/greeting)
    endif()
    set(GREETING_SBOM_VALIDATOR_DIR ${cache}/npm-sbom-validator CACHE PATH
        "Where tools/install-sbom-validator.sh installed the CycloneDX validator")
    set(here ${PROJECT_SOURCE_DIR}/tests/sbom)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${here}/package-lock.json)
    execute_process(COMMAND ${GREETING_NODE_PROGRAM} ${here}/validate.js
            --from ${GREETING_SBOM_VALIDATOR_DIR} --probe
        RESULT_VARIABLE probe_failed OUTPUT_VARIABLE library ERROR_VARIABLE library
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX MATCH "^[^\n]*" library "${library}")
    file(SHA256 ${here}/package-lock.json pinned)
    set(installed)
    if(EXISTS ${GREETING_SBOM_VALIDATOR_DIR}/installed.json)
        file(SHA256 ${GREETING_SBOM_VALIDATOR_DIR}/installed.json installed)
    endif()
    if(probe_failed OR NOT installed STREQUAL pinned)
        if(NOT probe_failed)
            set(library "${library}, not the one package-lock.json pins")
        endif()
        string(CONCAT missing "the CycloneDX validator that tests/sbom/package-lock.json pins, "
            "installed from npm into ${GREETING_SBOM_VALIDATOR_DIR} by "
            "tools/install-sbom-validator.sh (there now: ${library})")
        greeting_missing_test_dependency("the bill of materials tests" "${missing}")
        return()
    endif()
    message(STATUS "Bills of materials are validated with ${library}")

    set(sboms)
    foreach(download IN LISTS ARGN)
        list(APPEND sboms ${download}.cdx.json)
    endforeach()
    add_test(NAME package.sbom_valid
        COMMAND ${GREETING_NODE_PROGRAM} ${here}/validate.js
                --from ${GREETING_SBOM_VALIDATOR_DIR} ${sboms})
    set(copyright)
    if(NOT WIN32)
        set(copyright --copyright ${greeting_copyright_file})
    endif()
    add_test(NAME package.bundled_libraries
        COMMAND ${GREETING_PYTHON3_PROGRAM} ${here}/check_bundled.py
                --map $<TARGET_PROPERTY:greeting,GREETING_LINK_MAP> --program $<TARGET_FILE:greeting>
                --license ${greeting_license} --notices ${greeting_notices_file} ${copyright}
                ${ARGN})
    set_tests_properties(package.sbom_valid package.bundled_libraries PROPERTIES
        FIXTURES_REQUIRED packages LABELS package TIMEOUT 300)
endfunction()
