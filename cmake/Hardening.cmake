# How the shipped program is compiled and linked: small, hardened and
# reproducible. greeting_harden() attaches everything to one target.
include_guard(GLOBAL)

option(GREETING_STATIC
    "Link the C++ runtime into the program (static-pie on Linux, -static for Windows)" ON)
option(GREETING_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(GREETING_SANITIZE AND GREETING_STATIC)
    message(FATAL_ERROR "Sanitizers need the dynamic runtime: set GREETING_STATIC=OFF")
endif()

function(greeting_harden target)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        return()
    endif()

    # Paths of the checkout and the build folder must not reach the output,
    # or two clones in different folders would not build the same bytes.
    target_compile_options(${target} PRIVATE
        -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
        -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)

    if(GREETING_SANITIZE)
        target_compile_options(${target} PRIVATE
            -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
        return()
    endif()

    target_compile_options(${target} PRIVATE
        -ffunction-sections -fdata-sections
        -fstack-protector-strong
        "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    target_compile_definitions(${target} PRIVATE _GLIBCXX_ASSERTIONS)
    target_link_options(${target} PRIVATE
        -fstack-protector-strong # links the guard's runtime where the C library lacks it
        -Wl,--gc-sections
        $<$<NOT:$<CONFIG:Debug>>:-s>)

    if(WIN32)
        # -static also keeps the stack protector's runtime (libssp) inside;
        # the result imports system DLLs only.
        if(GREETING_STATIC)
            target_link_options(${target} PRIVATE -static)
        endif()
        target_link_options(${target} PRIVATE
            -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-insert-timestamp)
        if(CMAKE_SIZEOF_VOID_P EQUAL 8)
            target_link_options(${target} PRIVATE -Wl,--high-entropy-va)
        endif()
    else()
        target_compile_options(${target} PRIVATE -fstack-clash-protection -fPIE)
        if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
            target_compile_options(${target} PRIVATE -fcf-protection)
        endif()
        if(GREETING_STATIC)
            target_link_options(${target} PRIVATE -static-pie)
        else()
            target_link_options(${target} PRIVATE -pie)
        endif()
        target_link_options(${target} PRIVATE
            -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack
            -Wl,-z,pack-relative-relocs -Wl,--build-id=sha1)
    endif()
endfunction()
