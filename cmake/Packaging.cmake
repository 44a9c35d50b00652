# `cmake --install` and the archives and packages users download (CPack).
include_guard(GLOBAL)

if(WIN32)
    # The icon, the application manifest and the version information, from
    # one resource script that takes its version from project().
    enable_language(RC)
    set(resources_dir ${PROJECT_BINARY_DIR}/windows)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/greeting.rc.in
        ${resources_dir}/greeting.rc @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/greeting.manifest.in
        ${resources_dir}/greeting.manifest @ONLY)
    target_sources(greeting PRIVATE ${resources_dir}/greeting.rc)
    # windres finds the files the script names in its include folders.
    target_include_directories(greeting PRIVATE
        $<$<COMPILE_LANGUAGE:RC>:${resources_dir};${PROJECT_SOURCE_DIR}/packaging/windows>)
    set_property(SOURCE ${resources_dir}/greeting.rc APPEND PROPERTY OBJECT_DEPENDS
        ${resources_dir}/greeting.manifest ${PROJECT_SOURCE_DIR}/packaging/windows/greeting.ico)

    # A Windows download is a folder holding the program, its README and
    # its license.
    set(greeting_bin_dir .)
    set(greeting_doc_dir .)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(greeting_platform windows-x64)
    else()
        set(greeting_platform windows-x86)
    endif()
    set(CPACK_GENERATOR ZIP)

    # The Windows Installer package: cpack makes it once the zip is made,
    # from the same staged files, and writes it beside the zip
    # (packaging/windows/make_msi.py, with wixl and msitools).
    find_program(GREETING_WIXL_PROGRAM wixl NO_CMAKE_FIND_ROOT_PATH)
    find_program(GREETING_MSIBUILD_PROGRAM msibuild NO_CMAKE_FIND_ROOT_PATH)
    # Debian's python3, which has libmsi's bindings when they are installed.
    find_program(GREETING_MSI_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    set(greeting_msi_missing)
    if(GREETING_MSI_PYTHON)
        execute_process(COMMAND ${GREETING_MSI_PYTHON} -c
                "import gi; gi.require_version('Libmsi', '1.0'); from gi.repository import Libmsi"
            RESULT_VARIABLE libmsi_missing OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(NOT GREETING_MSI_PYTHON OR libmsi_missing)
        list(APPEND greeting_msi_missing "libmsi for python3 (Debian packages gir1.2-libmsi-1.0, python3-gi)")
    endif()
    if(NOT GREETING_WIXL_PROGRAM)
        list(APPEND greeting_msi_missing "wixl (Debian package wixl)")
    endif()
    if(NOT GREETING_MSIBUILD_PROGRAM)
        list(APPEND greeting_msi_missing "msibuild (Debian package msitools)")
    endif()
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(greeting_msi_arch x64)
    else()
        set(greeting_msi_arch x86)
    endif()
    if(greeting_msi_missing)
        list(JOIN greeting_msi_missing ", " missing)
        message(STATUS "${missing} not found: cpack makes the zip, not the .msi")
    else()
        configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/cpack-msi.cmake.in
            ${PROJECT_BINARY_DIR}/cpack-msi.cmake @ONLY)
        set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/cpack-msi.cmake)
    endif()
else()
    include(GNUInstallDirs)
    set(greeting_bin_dir ${CMAKE_INSTALL_BINDIR})
    set(greeting_doc_dir ${CMAKE_INSTALL_DOCDIR})
    string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" greeting_platform)
    set(CPACK_GENERATOR TGZ DEB)

    # The manual page and the changelog are installed compressed, as Debian
    # wants them; -n keeps name and time out, so the bytes are reproducible.
    find_program(GZIP_PROGRAM gzip REQUIRED)
    set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging/debian)
    set(compressed_dir ${PROJECT_BINARY_DIR}/compressed)
    set(compressed)
    foreach(source IN ITEMS ${PROJECT_SOURCE_DIR}/man/greeting.1 ${packaging_dir}/changelog)
        get_filename_component(name ${source} NAME)
        add_custom_command(OUTPUT ${compressed_dir}/${name}.gz
            COMMAND ${CMAKE_COMMAND} -E copy ${source} ${compressed_dir}/${name}
            COMMAND ${GZIP_PROGRAM} -9nf ${compressed_dir}/${name}
            DEPENDS ${source}
            COMMENT "Compressing ${name}"
            VERBATIM)
        list(APPEND compressed ${compressed_dir}/${name}.gz)
    endforeach()
    add_custom_target(greeting_compressed_docs ALL DEPENDS ${compressed})

    # The changelog's newest entry names the version being packaged.
    file(STRINGS ${packaging_dir}/changelog changelog_top LIMIT_COUNT 1)
    if(NOT changelog_top MATCHES "^greeting \\(${PROJECT_VERSION}\\) ")
        message(FATAL_ERROR "packaging/debian/changelog starts with '${changelog_top}': "
                            "add an entry for version ${PROJECT_VERSION}")
    endif()

    install(FILES ${compressed_dir}/greeting.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${compressed_dir}/changelog.gz ${packaging_dir}/copyright
        DESTINATION ${greeting_doc_dir})
endif()

install(TARGETS greeting RUNTIME DESTINATION ${greeting_bin_dir})
install(FILES README.md LICENSE DESTINATION ${greeting_doc_dir})

set(CPACK_PACKAGE_NAME greeting)
set(CPACK_PACKAGE_VENDOR "The greeting developers")
set(CPACK_PACKAGE_CONTACT "The greeting developers <greeting@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "greets whoever runs it, then waits for one number")
set(CPACK_PACKAGE_FILE_NAME "greeting-${PROJECT_VERSION}-${greeting_platform}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_SOURCE_DIR}/build")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

# The Debian package: greeting_<version>_<arch>.deb, installed under /usr.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A console program that writes a blank line, the words hello world and
the number 0, then waits until one number (or anything else, or the end of
input) arrives on standard input, and exits with status 0. It ignores its
arguments and environment.")
if(GREETING_STATIC)
    # The static program needs no shared library at all.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# include(CPack) leaves the source package's settings behind in this scope;
# the tests read what the binary packages are from these.
set(greeting_package_generators ${CPACK_GENERATOR})
set(greeting_package_file_name ${CPACK_PACKAGE_FILE_NAME})
set(greeting_deb_architecture ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})

configure_file(${PROJECT_SOURCE_DIR}/packaging/cpack-generator.cmake
    ${PROJECT_BINARY_DIR}/cpack-generator.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-generator.cmake)
include(CPack)
