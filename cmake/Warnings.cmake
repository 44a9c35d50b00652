# One place for warnings. Errors are switched on by the developer and CI
# presets (CMAKE_COMPILE_WARNING_AS_ERROR), never for someone building a
# release with a newer compiler.
include_guard(GLOBAL)

add_library(greeting_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(greeting_warnings INTERFACE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
        -Wold-style-cast -Wcast-qual -Wnon-virtual-dtor -Woverloaded-virtual
        -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
elseif(MSVC)
    target_compile_options(greeting_warnings INTERFACE /W4 /permissive-)
endif()
