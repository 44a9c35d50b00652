# rpmlint on an RPM, with the package's settings (packaging/rpm/, each
# filter explained there; check_rpmlint.sh): unsigned, as the package tests
# check the RPM cpack makes, or, with SIGNED_BY the signing group's
# throwaway keys, signed by the key they name, as `make dist` runs it when
# it signs: the signature must be good, by that key alone. A warning fails
# too (rpmlint's status counts errors only). FIXTURES make the RPM (and the
# keys).
#   greeting_rpmlint_test(<test> RPM <rpm> WORK <dir> FIXTURES <fixture>...
#       [SIGNED_BY <keys dir>])
include_guard(GLOBAL)

function(greeting_rpmlint_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "RPM;WORK;SIGNED_BY" "FIXTURES")
    set(command bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_rpmlint.sh
        ${GREETING_RPMLINT_PROGRAM} ${arg_WORK} ${arg_RPM} ${PROJECT_SOURCE_DIR}/packaging/rpm)
    if(arg_SIGNED_BY)
        set(command ${GREETING_CONTAINED} bash -c [[
            GREETING_SIGNING_KEY=$(cat "$1/fingerprint") GNUPGHOME=$1/gnupg exec "${@:2}"]]
            ${name} ${arg_SIGNED_BY} ${command})
    endif()
    add_test(NAME ${name} COMMAND ${command})
    set_tests_properties(${name} PROPERTIES
        FIXTURES_REQUIRED "${arg_FIXTURES}" FAIL_REGULAR_EXPRESSION ": [EW]: " TIMEOUT 300)
endfunction()
