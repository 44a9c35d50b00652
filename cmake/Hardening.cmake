# How the shipped program is compiled and linked: small, hardened and
# reproducible. greeting_harden() attaches everything to one target:
#   greeting_harden(<target> [ORDER_FILE <file>] [KEEP_SYMBOLS])
# ORDER_FILE links a Linux target with lld, laying out its code and data in
# the file's order (see bench/startup_order.py); without it, the target is
# linked the toolchain's default way. KEEP_SYMBOLS skips stripping.
#
# What differs between processors is asked of the target's own toolchain
# (a try-out link or compile, cached), never looked up in a list of
# processors: whether it can link static-pie, whether lld can link it, and
# which control-flow protection its compiler has. A try-out that fails only
# changes the build; what each processor's program must end up with is
# tests/binary/check_elf.sh's table, which fails the test leg where a try-out fell
# short of it. The link writes a map (target property GREETING_LINK_MAP) from
# which that check reads every object that went into the program.
include_guard(GLOBAL)
include(CheckCXXSourceCompiles)
include(CheckCXXCompilerFlag)

option(GREETING_STATIC
    "Link the C++ runtime into the program (static-pie on Linux, -static for Windows)" ON)
option(GREETING_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(GREETING_ORDERED_LINK
    "Linux: link the program with lld, its start-up path first (where lld is found)" ON)

if(GREETING_SANITIZE AND GREETING_STATIC)
    message(FATAL_ERROR "Sanitizers need the dynamic runtime: set GREETING_STATIC=OFF")
endif()

# lld with a symbol-ordering file, where the toolchain can use it. Without
# lld the program is linked the default way, and the configure step says
# what that costs (the binary tests, which check the ordered link, then
# register none of theirs).
function(_greeting_link_ordered target order_file)
    find_program(GREETING_LLD NAMES ld.lld DOC "lld, for the ordered link")
    if(NOT GREETING_LLD)
        message(STATUS "ld.lld not found (Debian package lld): ${target} is linked the default "
                       "way, and starts with more page faults (bench/README.md)")
        _greeting_link_default(${target})
        return()
    endif()
    # lld must also link this processor's C library: lld 14 cannot link
    # RISC-V objects left for the linker to relax (glibc's static archives
    # are built that way), which lld 15 learned. Such a target gets the
    # toolchain's own linker, since no package would help.
    get_property(link_kind TARGET ${target} PROPERTY GREETING_LINK_KIND)
    set(CMAKE_REQUIRED_QUIET ON)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=lld -${link_kind})
    string(MAKE_C_IDENTIFIER "GREETING_LLD_LINKS_${link_kind}" links)
    check_cxx_source_compiles("int main() { return 0; }" ${links})
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(NOT ${links})
        message(STATUS "ld.lld cannot link a ${link_kind} program for ${CMAKE_SYSTEM_PROCESSOR} "
                       "(lld 14 cannot for RISC-V; CMakeFiles/CMakeError.log says why): ${target} "
                       "is linked the toolchain's default way, without the start-up order")
        _greeting_link_default(${target})
        return()
    endif()
    # lld 14 ignores -z pack-relative-relocs, so RELR is asked for by its own
    # option (a position-dependent program has no relative relocations to
    # pack). Names missing from the file (another compiler, C library or
    # processor) only cost speed: they are not warned about at each link,
    # 'make bench' counts them.
    target_link_options(${target} PRIVATE -fuse-ld=lld)
    if(link_kind MATCHES "pie$")
        target_link_options(${target} PRIVATE -Wl,--pack-dyn-relocs=relr)
    endif()
    target_link_options(${target} PRIVATE
        "-Wl,--symbol-ordering-file=${order_file}"
        -Wl,--no-warn-symbol-ordering)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order_file})
endfunction()

# The toolchain's own linker. GNU ld 2.40 packs relative relocations (RELR)
# for x86 only; elsewhere it ignores -z pack-relative-relocs with a warning,
# so the option is given only where the try-out link takes it silently.
function(_greeting_link_default target)
    get_property(link_kind TARGET ${target} PROPERTY GREETING_LINK_KIND)
    if(NOT link_kind MATCHES "pie$")
        return()
    endif()
    set(CMAKE_REQUIRED_QUIET ON)
    set(CMAKE_REQUIRED_LINK_OPTIONS -${link_kind} -Wl,-z,pack-relative-relocs)
    string(MAKE_C_IDENTIFIER "GREETING_DEFAULT_LINKER_PACKS_RELR_${link_kind}" packs)
    check_cxx_source_compiles("int main() { return 0; }" ${packs} FAIL_REGEX "pack-relative-relocs")
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(${packs})
        target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
    endif()
endfunction()

# Whether the target's C library can start a static-pie program: Debian
# builds glibc with its static-pie start-up (rcrt1.o) for x86-64 and arm64,
# not for 32-bit ARM or RISC-V. Without it the program is linked -static, at
# a fixed address (its stack, heap and mappings are still randomized).
function(_greeting_static_link_kind target result)
    set(CMAKE_REQUIRED_QUIET ON)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    check_cxx_source_compiles("int main() { return 0; }" GREETING_STATIC_PIE_LINKS)
    if(GREETING_STATIC_PIE_LINKS)
        set(${result} static-pie PARENT_SCOPE)
    else()
        message(STATUS "-static-pie does not link for ${CMAKE_SYSTEM_PROCESSOR} (the C library has "
                       "no static-pie start-up, rcrt1.o): ${target} is linked -static, at a fixed "
                       "address")
        set(${result} static PARENT_SCOPE)
    endif()
endfunction()

# The compiler's control-flow protection for the target, if it has one:
# x86's CET (-fcf-protection: shadow stack, indirect branch tracking) or
# arm64's signed return addresses and branch targets. GCC 12 has neither
# for 32-bit ARM before Armv8.1-M, nor for RISC-V. A flag the compiler
# refuses is left out here; tests/binary/check_elf.sh fails the processors whose
# objects must carry what it gives.
function(_greeting_control_flow_flags result)
    set(flags)
    foreach(flag IN ITEMS -fcf-protection -mbranch-protection=standard)
        string(MAKE_C_IDENTIFIER "GREETING_HAS${flag}" variable)
        string(TOUPPER ${variable} variable)
        set(CMAKE_REQUIRED_QUIET ON)
        check_cxx_compiler_flag(${flag} ${variable})
        if(${variable})
            list(APPEND flags ${flag})
        endif()
    endforeach()
    set(${result} ${flags} PARENT_SCOPE)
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
    # The link map names the objects and archive members the link put into
    # the program: what the hardening checks and the bundled libraries'
    # facts (cmake/Bundled.cmake) read.
    set(link_map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    target_link_options(${target} PRIVATE "-Wl,-Map=${link_map}")
    set_property(TARGET ${target} PROPERTY GREETING_LINK_MAP ${link_map})
    set_property(TARGET ${target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${link_map})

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
        # GCC 12 probes large stack frames on x86, arm64 and 32-bit ARM; on
        # RISC-V it probes only run-time allocations (alloca), the rest came
        # in GCC 14.
        target_compile_options(${target} PRIVATE -fstack-clash-protection)
        _greeting_control_flow_flags(control_flow)
        target_compile_options(${target} PRIVATE ${control_flow})
        if(GREETING_STATIC)
            _greeting_static_link_kind(${target} link_kind)
        else()
            set(link_kind pie)
        endif()
        # GREETING_LINK_KIND: static-pie, static or pie, for the link steps
        # below and for the tests.
        set_property(TARGET ${target} PROPERTY GREETING_LINK_KIND ${link_kind})
        if(link_kind MATCHES "pie$")
            target_compile_options(${target} PRIVATE -fPIE)
        endif()
        # -z separate-code keeps headers and read-only data out of the
        # executable pages (GNU ld does so by default on x86 only).
        target_link_options(${target} PRIVATE -${link_kind}
            -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack -Wl,-z,separate-code
            -Wl,--build-id=sha1)
        if(arg_ORDER_FILE AND GREETING_ORDERED_LINK)
            _greeting_link_ordered(${target} ${arg_ORDER_FILE})
        else()
            _greeting_link_default(${target})
        endif()
    endif()
endfunction()
