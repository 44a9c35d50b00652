# The emulated x86 machine (README.md here) as CTest fixtures, for a leg
# whose programs run in it (greeting_runs, tests/harness/Runs.cmake): the
# image, built once per machine and cached, and one guest per Wine prefix,
# booted by a fixture and reached over SSH (guest.sh run), where the runners
# run. Groups name the files their tests need there (greeting_guest_files).
include_guard(GLOBAL)

# Where the guest keeps its prefix's runtime and the two loaders
# (in-guest.sh makes them there).
set(GREETING_GUEST_DIR /opt/greeting)

# The guest's image, built once per machine and cached (image.sh): the
# fixture every guest needs. Beside it, the list of the files the guests
# get (greeting_guest_files).
function(greeting_guest_image)
    if(TARGET x86_guest_files)
        return()
    endif()
    add_test(NAME x86_guest.image
        COMMAND ${GREETING_TIED} bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/image.sh)
    # Its own limit is its first boot's deadline plus debootstrap and apt.
    set_tests_properties(x86_guest.image PROPERTIES
        FIXTURES_SETUP x86_guest LABELS x86_guest TIMEOUT 3000)
    add_custom_target(x86_guest_files)
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/tests/x86-guest/files
        CONTENT "$<JOIN:$<REMOVE_DUPLICATES:$<GENEX_EVAL:$<TARGET_PROPERTY:x86_guest_files,GREETING_FILES>>>,\n>\n")
endfunction()

# The guest of one prefix as a CTest fixture, x86_guest_<prefix>, as
# greeting_wine_runtime is under wine64: x86_guest.<prefix>.up boots it
# with the prefix's Wine runtime up and copies the files every group gave
# it (greeting_guest_files); x86_guest.<prefix>.down stops it. The up comes
# after the test AFTER, if given. The tests run their commands there with
# guest.sh run (greeting_run_<R>_runner_launcher), which
# x86_guest.<prefix>.launcher checks, alone in the guest (every one of
# SLOTS taken).
function(greeting_guest prefix after slots)
    set(guest ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/guest.sh)
    set(state ${PROJECT_BINARY_DIR}/tests/x86-guest/${prefix})
    add_test(NAME x86_guest.${prefix}.up
        COMMAND bash ${guest} up ${state} ${prefix} ${GREETING_PATIENCE_SECONDS}
                ${GREETING_GUEST_DIR} ${PROJECT_BINARY_DIR}/tests/x86-guest/files
                ${PROJECT_BINARY_DIR}/tests/results)
    add_test(NAME x86_guest.${prefix}.down COMMAND bash ${guest} down ${state})
    set_tests_properties(x86_guest.${prefix}.up PROPERTIES
        FIXTURES_SETUP x86_guest_${prefix}
        FIXTURES_REQUIRED "x86_guest;$<TARGET_PROPERTY:x86_guest_files,GREETING_FIXTURES>"
        LABELS x86_guest TIMEOUT 1800)
    set_tests_properties(x86_guest.${prefix}.down PROPERTIES
        FIXTURES_CLEANUP x86_guest_${prefix} LABELS x86_guest TIMEOUT 120)
    if(after)
        set_tests_properties(x86_guest.${prefix}.up PROPERTIES DEPENDS ${after})
    endif()
    add_test(NAME x86_guest.${prefix}.launcher
        COMMAND ${GREETING_TIED} bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_launcher.sh
                ${state})
    set_tests_properties(x86_guest.${prefix}.launcher PROPERTIES
        FIXTURES_REQUIRED x86_guest_${prefix} RESOURCE_LOCK "${slots}" LABELS x86_guest
        TIMEOUT 300)
endfunction()

# Files a group's tests need in the guest, each copied to the same path
# there when a guest comes up; FIXTURES, what makes them (they must exist
# by then). Nothing where the leg has no guest.
#   greeting_guest_files(FILES <file>... [FIXTURES <fixture>...])
function(greeting_guest_files)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "FILES;FIXTURES")
    if(NOT TARGET x86_guest_files)
        return()
    endif()
    set_property(TARGET x86_guest_files APPEND PROPERTY GREETING_FILES ${arg_FILES})
    set_property(TARGET x86_guest_files APPEND PROPERTY GREETING_FIXTURES ${arg_FIXTURES})
endfunction()
