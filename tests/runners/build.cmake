# Builds one test runner, a project of its own in tests/runners/, in a folder
# that every build asking for it shares (GREETING_RUNNERS_DIR): it is the
# same program for every leg, built once with this machine's compiler and
# linked statically, so that it runs both here and in the emulated x86
# guest, whatever the guest's libraries. Builds asking at the same time
# take turns.
#   cmake -DSOURCE_DIR=<dir> -DBINARY_DIR=<dir> -DWARNINGS_AS_ERRORS=1|0 -P build.cmake
foreach(variable IN ITEMS SOURCE_DIR BINARY_DIR WARNINGS_AS_ERRORS)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<dir> -DBINARY_DIR=<dir> "
                            "-DWARNINGS_AS_ERRORS=1|0 -P build.cmake")
    endif()
endforeach()
get_filename_component(parent ${BINARY_DIR} DIRECTORY)
file(MAKE_DIRECTORY ${parent})
file(LOCK ${BINARY_DIR}.lock GUARD PROCESS TIMEOUT 3600)
# A folder configured from another source folder (the runner moved) is
# made anew: CMake would refuse it.
if(EXISTS ${BINARY_DIR}/CMakeCache.txt)
    file(STRINGS ${BINARY_DIR}/CMakeCache.txt home REGEX "^CMAKE_HOME_DIRECTORY:")
    string(REGEX REPLACE "^[^=]*=" "" home "${home}")
    if(NOT home STREQUAL SOURCE_DIR)
        message(STATUS "${BINARY_DIR} was configured from ${home}: made anew from ${SOURCE_DIR}")
        file(REMOVE_RECURSE ${BINARY_DIR})
    endif()
endif()
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G Ninja
            -DCMAKE_BUILD_TYPE=Release
            # -O1: a runner waits on programs, not on its own code, and
            # compiles a quarter faster than at -O3.
            "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG"
            -DCMAKE_COMPILE_WARNING_AS_ERROR=${WARNINGS_AS_ERRORS}
            -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
            -DCMAKE_EXE_LINKER_FLAGS=-static
            # This machine's compiler, whatever the build asking cross-compiles for.
            -DCMAKE_TOOLCHAIN_FILE:FILEPATH=
    OUTPUT_QUIET
    COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} COMMAND_ERROR_IS_FATAL ANY)
