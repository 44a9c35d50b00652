# How the shipped program is compiled and linked: small, hardened and
# reproducible. greeting_harden() attaches everything to one target:
#   greeting_harden(<target> [ORDER_FILE <file>] [KEEP_SYMBOLS])
# ORDER_FILE links a Linux target with lld, laying out its code and data in
# the file's order (see tools/startup_order.py); without it, the target is
# linked the toolchain's default way. KEEP_SYMBOLS skips stripping.
include_guard(GLOBAL)

option(GREETING_STATIC
    "Link the C++ runtime into the program (static-pie on Linux, -static for Windows)" ON)
option(GREETING_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(GREETING_ORDERED_LINK
    "Linux: link the program with lld, its start-up path first (where lld is found)" ON)

if(GREETING_SANITIZE AND GREETING_STATIC)
    message(FATAL_ERROR "Sanitizers need the dynamic runtime: set GREETING_STATIC=OFF")
endif()

# lld with a symbol-ordering file, where the toolchain can use it. Without
# lld a test leg stops (it checks the ordered link); any other build links
# the default way and says what that costs. Sets the target's property
# GREETING_ORDERED_LINK to whether it got the ordered link.
function(_greeting_link_ordered target order_file)
    find_program(GREETING_LLD NAMES ld.lld DOC "lld, for the ordered link")
    if(NOT GREETING_LLD AND GREETING_TESTS_REQUIRED)
        message(FATAL_ERROR
            "${target} is linked with lld (ld.lld), which was not found, and the tests "
            "check that link. Install it (Debian package lld; as root: "
            "bash tools/install-deps.sh test), or link the default way with "
            "-DGREETING_ORDERED_LINK=OFF.")
    endif()
    if(NOT GREETING_LLD)
        message(STATUS "ld.lld not found (Debian package lld): ${target} is linked the default "
                       "way, and starts with about 14 more page faults and 3 times the memory")
        target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
        set_property(TARGET ${target} PROPERTY GREETING_ORDERED_LINK OFF)
        return()
    endif()
    # -z separate-code keeps headers and read-only data out of the executable
    # pages; lld 14 ignores -z pack-relative-relocs, so RELR is asked for by
    # its own option. Names missing from the file (another compiler or C
    # library) only cost speed: they are not warned about at each link,
    # 'make bench' counts them.
    target_link_options(${target} PRIVATE
        -fuse-ld=lld
        -Wl,-z,separate-code
        -Wl,--pack-dyn-relocs=relr
        "-Wl,--symbol-ordering-file=${order_file}"
        -Wl,--no-warn-symbol-ordering)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order_file})
    set_property(TARGET ${target} PROPERTY GREETING_ORDERED_LINK ON)
endfunction()

function(greeting_harden target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "KEEP_SYMBOLS" "ORDER_FILE" "")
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
        -Wl,--gc-sections)
    if(NOT arg_KEEP_SYMBOLS)
        target_link_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-s>)
    endif()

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
        elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
            # arm64's counterpart: signed return addresses and branch targets.
            target_compile_options(${target} PRIVATE -mbranch-protection=standard)
        endif()
        if(GREETING_STATIC)
            target_link_options(${target} PRIVATE -static-pie)
        else()
            target_link_options(${target} PRIVATE -pie)
        endif()
        target_link_options(${target} PRIVATE
            -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack -Wl,--build-id=sha1)
        if(arg_ORDER_FILE AND GREETING_ORDERED_LINK)
            _greeting_link_ordered(${target} ${arg_ORDER_FILE})
        else()
            set_property(TARGET ${target} PROPERTY GREETING_ORDERED_LINK OFF)
            target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
        endif()
    endif()
endfunction()
