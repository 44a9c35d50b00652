# `cmake --install` and the archives and packages users download (CPack).
include_guard(GLOBAL)

# The RPM's %changelog, written from the Debian changelog (one history for
# both): per entry a line with its date, author and version-release, then
# its items.
function(_greeting_rpm_changelog debian_changelog rpm_changelog)
    file(STRINGS ${debian_changelog} lines)
    set(text)
    set(items)
    set(debian_date "^ -- (.+>)  ([A-Z][a-z][a-z]), 0?([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    foreach(line IN LISTS lines)
        if(line MATCHES "^greeting \\(([^)]+)\\)")
            set(version ${CMAKE_MATCH_1})
            set(items)
        elseif(line MATCHES "^  \\* (.*)$")
            string(APPEND items "- ${CMAKE_MATCH_1}\n")
        elseif(line MATCHES "^    (.*)$")
            string(APPEND items "  ${CMAKE_MATCH_1}\n")
        elseif(line MATCHES "${debian_date}")
            # Debian's "Wed, 16 Dec 2026" is rpm's "Wed Dec 16 2026".
            string(APPEND text "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} "
                               "${CMAKE_MATCH_5} ${CMAKE_MATCH_1} - ${version}-1\n${items}\n")
        endif()
    endforeach()
    file(WRITE ${rpm_changelog} "${text}")
endfunction()

# Every download's time stamps are the newest changelog entry's date
# (SOURCE_DATE_EPOCH, which CPack's archives and rpmbuild honour, and
# make_msi.py's and source_release.sh's epoch), so the same source packs the
# same bytes. A new entry configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog release_dates REGEX "^ -- .*>  ")
list(GET release_dates 0 release_date)
string(REGEX REPLACE "^ -- .*>  " "" release_date "${release_date}")
execute_process(COMMAND date --date=${release_date} +%s
    OUTPUT_VARIABLE greeting_release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
# The release key's files are NAME.asc and NAME.gpg, published beside the
# downloads and under the base URL (release/sign.sh writes them).
set(greeting_release_key greeting-release-key)
# What `make dist` makes the package repositories with (release/repositories.sh):
# the base URL where the release is published, its date and the key's name.
file(WRITE ${PROJECT_BINARY_DIR}/repository-facts
    "${PROJECT_HOMEPAGE_URL} ${greeting_release_epoch} ${greeting_release_key}\n")

# The source release (release/source_release.sh says what it holds), made on
# demand: cmake --build --preset release --target source_release.
add_custom_target(source_release
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/source-release
    COMMAND bash ${PROJECT_SOURCE_DIR}/release/source_release.sh ${PROJECT_SOURCE_DIR}
            ${PROJECT_BINARY_DIR}/source-release ${PROJECT_VERSION} ${greeting_release_epoch}
    COMMENT "Writing the source release, greeting-${PROJECT_VERSION}.tar.gz"
    VERBATIM)

# The program's own license, as an SPDX expression (LICENSE holds its text).
set(greeting_license MIT)
include(${PROJECT_SOURCE_DIR}/cmake/Bundled.cmake)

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

    # Authenticode: the program, and the .msi once it is made, are signed
    # when cpack runs with a key in its environment (RELEASING.md says
    # which variables name it), and left as built otherwise.
    find_program(GREETING_OSSLSIGNCODE_PROGRAM osslsigncode NO_CMAKE_FIND_ROOT_PATH)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/cpack-authenticode.cmake.in
        ${PROJECT_BINARY_DIR}/cpack-authenticode.cmake @ONLY)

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
    # What ties every version of both Windows Installer packages together,
    # so that each replaces the other: never changed.
    set(greeting_msi_upgrade_code 5F0C8A53-6E0B-4C8A-9B47-2D1E7A3C9F61)
    if(greeting_msi_missing)
        list(JOIN greeting_msi_missing ", " missing)
        message(STATUS "${missing} not found: cpack makes the zip, not the .msi")
    else()
        # Written below, once the notices are known.
        set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/cpack-msi.cmake)
    endif()
else()
    include(GNUInstallDirs)
    set(greeting_bin_dir ${CMAKE_INSTALL_BINDIR})
    set(greeting_doc_dir ${CMAKE_INSTALL_DOCDIR})
    # The downloads' names: linux-<processor>, unless the toolchain file
    # names the platform more plainly (GREETING_PLATFORM).
    if(GREETING_PLATFORM)
        set(greeting_platform ${GREETING_PLATFORM})
    else()
        string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" greeting_platform)
    endif()
    set(CPACK_GENERATOR TGZ DEB)

    # The package architectures. A cross build's toolchain file names its
    # Debian architecture (toolchains/linux-gnu-cross.cmake); a native
    # build's follows from the processor, for those whose names are
    # settled. Left unset, CPack would label a package with this machine's
    # architecture, so a processor with no Debian name stops here.
    set(deb_architectures x86_64=amd64 aarch64=arm64 riscv64=riscv64
        # Raspberry Pi OS 32-bit and Debian armhf, built on the board itself.
        armv6l=armhf armv7l=armhf armv8l=armhf)
    # RPMs are made for the architectures Fedora, openSUSE and RHEL ship.
    set(rpm_architectures x86_64=x86_64 aarch64=aarch64)
    foreach(kind IN ITEMS deb rpm)
        string(TOUPPER "GREETING_${kind}_ARCHITECTURE" variable)
        set(table ${${kind}_architectures})
        list(FILTER table INCLUDE REGEX "^${CMAKE_SYSTEM_PROCESSOR}=")
        string(REGEX REPLACE "^.*=" "" from_table "${table}")
        if(${variable})
            set(greeting_${kind}_architecture ${${variable}})
        else()
            set(greeting_${kind}_architecture ${from_table})
        endif()
    endforeach()
    if(NOT greeting_deb_architecture)
        message(FATAL_ERROR
            "The Debian architecture for processor '${CMAKE_SYSTEM_PROCESSOR}' is not known, so "
            "the .deb cannot be labelled. Configure with -DGREETING_DEB_ARCHITECTURE=<name> "
            "(what dpkg --print-architecture says on the machines it is for), or set it in "
            "the toolchain file.")
    endif()
    # rpmbuild (Debian package rpm) makes the RPM.
    if(greeting_rpm_architecture)
        find_program(GREETING_RPMBUILD rpmbuild)
        if(GREETING_RPMBUILD)
            list(APPEND CPACK_GENERATOR RPM)
            # Signed when cpack runs with an OpenPGP key in its environment,
            # as the sums are (RELEASING.md), and left as built otherwise.
            find_program(GREETING_RPMSIGN_PROGRAM rpmsign)
            find_program(GREETING_GPG_PROGRAM gpg)
            configure_file(${PROJECT_SOURCE_DIR}/packaging/rpm/cpack-rpmsign.cmake.in
                ${PROJECT_BINARY_DIR}/cpack-rpmsign.cmake @ONLY)
            # Before the bills of materials name its bytes.
            list(APPEND CPACK_POST_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/cpack-rpmsign.cmake)
        else()
            message(STATUS "rpmbuild not found (Debian package rpm): cpack makes no .rpm")
        endif()
    else()
        message(STATUS "No .rpm for ${CMAKE_SYSTEM_PROCESSOR}: RPMs are made for x86_64 and "
                       "aarch64 (GREETING_RPM_ARCHITECTURE names another)")
    endif()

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

    _greeting_rpm_changelog(${packaging_dir}/changelog ${PROJECT_BINARY_DIR}/rpm-changelog)

    install(FILES ${compressed_dir}/greeting.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${compressed_dir}/changelog.gz DESTINATION ${greeting_doc_dir})

    # The desktop's menu entry, which opens the program in a terminal window
    # as Windows opens it in a console window, and its icon in the sizes
    # make_icon.py draws from the drawing the Windows icon comes from.
    set(desktop_dir ${PROJECT_SOURCE_DIR}/packaging/linux)
    install(FILES ${desktop_dir}/greeting.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(DIRECTORY ${desktop_dir}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
    # The folders the installed files sit in that the system's own packages
    # own (its filesystem package, the desktop's icon theme): an RPM owns
    # none of them, and the RPM install test starts from a root that has them.
    file(GLOB icon_sizes RELATIVE ${desktop_dir}/hicolor ${desktop_dir}/hicolor/*)
    set(greeting_rpm_system_folders /usr/bin /usr/share/doc /usr/share/man /usr/share/man/man1
        /usr/share/applications /usr/share/icons /usr/share/icons/hicolor)
    foreach(size IN LISTS icon_sizes)
        list(APPEND greeting_rpm_system_folders
            /usr/share/icons/hicolor/${size} /usr/share/icons/hicolor/${size}/apps)
    endforeach()
    list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION ${greeting_rpm_system_folders})

    # The Debian package's lintian overrides, for the way the program is
    # linked (see cmake/Hardening.cmake); a dynamically linked one needs none.
    get_property(link_kind TARGET greeting PROPERTY GREETING_LINK_KIND)
    set(greeting_lintian_overrides_dir ${PROJECT_BINARY_DIR}/lintian-overrides)
    if(EXISTS ${packaging_dir}/lintian-overrides.${link_kind})
        configure_file(${packaging_dir}/lintian-overrides.${link_kind}
            ${greeting_lintian_overrides_dir}/greeting COPYONLY)
    else()
        file(REMOVE_RECURSE ${greeting_lintian_overrides_dir})
    endif()
endif()

# What the static program carries of other projects (cmake/Bundled.cmake):
# its notices beside LICENSE in every download, the Debian copyright file
# that names each work, and after cpack has made each download, the .deb's
# Built-Using fields and every download's bill of materials beside it (the
# .msi's too).
set(bundled_options)
if(WIN32 AND NOT greeting_msi_missing)
    list(APPEND bundled_options MSI)
endif()
greeting_bundled(greeting LICENSE ${greeting_license} ${bundled_options})

if(WIN32 AND NOT greeting_msi_missing)
    # The command that packs an .msi of this build, with what every .msi of
    # it takes (make_msi.py reads them from @FILE); whoever runs it adds
    # --arch, --version, --program and --output.
    set(greeting_make_msi ${GREETING_MSI_PYTHON} ${PROJECT_SOURCE_DIR}/packaging/windows/make_msi.py
        @${PROJECT_BINARY_DIR}/make_msi.args)
    string(JOIN "\n" arguments --epoch ${greeting_release_epoch}
        --upgrade-code ${greeting_msi_upgrade_code} --readme ${PROJECT_SOURCE_DIR}/README.md
        --license ${PROJECT_SOURCE_DIR}/LICENSE --notices ${greeting_notices_file})
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/make_msi.args CONTENT "${arguments}\n")
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/cpack-msi.cmake.in
        ${PROJECT_BINARY_DIR}/cpack-msi.cmake @ONLY)
endif()

install(TARGETS greeting RUNTIME DESTINATION ${greeting_bin_dir})
install(FILES README.md LICENSE ${greeting_notices_file} DESTINATION ${greeting_doc_dir})
if(NOT WIN32)
    install(FILES ${greeting_copyright_file} DESTINATION ${greeting_doc_dir})
endif()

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
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${greeting_deb_architecture})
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

# The RPM: greeting-<version>-1.<arch>.rpm (rpmbuild's own name), the same
# files as the Debian package under /usr (packaging/cpack-generator.cmake
# has what only rpmbuild is told). Requirements are found by rpmbuild: none
# but rpm's own features for the static program.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${greeting_rpm_architecture})
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_SUMMARY "Greets whoever runs it, then waits for one number")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
# The License tag (the SPDX expression of everything in the package) and
# the bundled() provides of the works linked into the program, as Fedora's
# guidelines ask of a package that bundles them, are set when cpack packs,
# from what the link took (packaging/cpack-generator.cmake).
set(CPACK_RPM_PACKAGE_LICENSE ${greeting_license})
set(CPACK_RPM_PACKAGE_GROUP Applications/Text)
set(CPACK_RPM_PACKAGE_URL "${PROJECT_HOMEPAGE_URL}")
if(GREETING_STATIC)
    # rpmbuild would read the static-pie program's dynamic section as a need
    # for the dynamic loader (rtld(GNU_HASH)); it needs no other package.
    set(CPACK_RPM_PACKAGE_AUTOREQ OFF)
endif()

# The downloads this build makes, each named once, as cpack names it: for
# this version, and for the next one, which the upgrade tests build. The
# tests, the release recipe and README's table all read this list: in
# CMake, greeting_downloads (the kinds, in the order cpack makes them) and
# greeting_download_<kind> and greeting_download_<kind>_next (the file
# names); elsewhere, downloads.json in the build folder, which also says
# the platform, the versions and each download's bill of materials.
math(EXPR next_patch "${PROJECT_VERSION_PATCH} + 1")
set(greeting_next_version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${next_patch})
set(greeting_downloads)
foreach(generator IN LISTS CPACK_GENERATOR)
    if(generator STREQUAL "ZIP")
        list(APPEND greeting_downloads zip)
        # cpack makes the Windows Installer package beside it.
        if(NOT greeting_msi_missing)
            list(APPEND greeting_downloads msi)
        endif()
    elseif(generator STREQUAL "TGZ")
        list(APPEND greeting_downloads tar.gz)
    elseif(generator STREQUAL "DEB")
        list(APPEND greeting_downloads deb)
    elseif(generator STREQUAL "RPM")
        list(APPEND greeting_downloads rpm)
    else()
        message(FATAL_ERROR "no download is known for the CPack generator ${generator}")
    endif()
endforeach()
# What winget knows the package by (Publisher.Package): never changed, or
# winget sees a new package (release/manifests.py writes it into the
# manifests).
set(greeting_winget_identifier TheGreetingDevelopers.Greeting)
set(json "{}")
foreach(fact IN ITEMS "name;${PROJECT_NAME}" "platform;${greeting_platform}"
                      "version;${PROJECT_VERSION}" "next_version;${greeting_next_version}"
                      "publisher;${CPACK_PACKAGE_VENDOR}" "description;${PROJECT_DESCRIPTION}"
                      "homepage;${PROJECT_HOMEPAGE_URL}" "license;${greeting_license}"
                      "winget_identifier;${greeting_winget_identifier}")
    list(POP_FRONT fact key)
    string(JSON json SET "${json}" ${key} "\"${fact}\"")
endforeach()
# The works the program carries, with their licenses (cmake/Bundled.cmake),
# relative to the build folder.
set(bundled_facts null)
if(greeting_bundled_facts_file)
    file(RELATIVE_PATH bundled_facts ${PROJECT_BINARY_DIR} ${greeting_bundled_facts_file})
    set(bundled_facts "\"${bundled_facts}\"")
endif()
string(JSON json SET "${json}" bundled_facts "${bundled_facts}")
string(JSON json SET "${json}" downloads "[]")
set(index 0)
foreach(kind IN LISTS greeting_downloads)
    foreach(version IN ITEMS ${PROJECT_VERSION} ${greeting_next_version})
        if(kind STREQUAL "deb")
            set(name greeting_${version}_${greeting_deb_architecture}.deb)
        elseif(kind STREQUAL "rpm")
            set(name greeting-${version}-${CPACK_RPM_PACKAGE_RELEASE}.${greeting_rpm_architecture}.rpm)
        else()
            set(name greeting-${version}-${greeting_platform}.${kind})
        endif()
        if(version STREQUAL PROJECT_VERSION)
            set(greeting_download_${kind} ${name})
        else()
            set(greeting_download_${kind}_next ${name})
        endif()
    endforeach()
    set(sbom null)
    if(greeting_bundled_facts_file)
        set(sbom "\"${greeting_download_${kind}}.cdx.json\"")
    endif()
    string(JSON json SET "${json}" downloads ${index} "{}")
    string(JSON json SET "${json}" downloads ${index} kind "\"${kind}\"")
    string(JSON json SET "${json}" downloads ${index} file "\"${greeting_download_${kind}}\"")
    string(JSON json SET "${json}" downloads ${index} next_file
        "\"${greeting_download_${kind}_next}\"")
    string(JSON json SET "${json}" downloads ${index} bill_of_materials "${sbom}")
    # The processor, as the kinds that carry one name it.
    set(architecture)
    if(kind MATCHES "^(zip|msi)$")
        set(architecture ${greeting_msi_arch})
    elseif(kind MATCHES "^(deb|rpm)$")
        set(architecture ${greeting_${kind}_architecture})
    endif()
    if(architecture)
        string(JSON json SET "${json}" downloads ${index} architecture "\"${architecture}\"")
    endif()
    # Where an archive holds the program: under its one top folder, named
    # as the archive (CPACK_INCLUDE_TOPLEVEL_DIRECTORY).
    if(kind MATCHES "^(zip|tar.gz)$")
        foreach(which IN ITEMS "program;${greeting_download_${kind}}"
                               "next_program;${greeting_download_${kind}_next}")
            list(POP_FRONT which key)
            string(REGEX REPLACE "\\.${kind}$" "" top "${which}")
            cmake_path(APPEND top ${greeting_bin_dir} greeting${CMAKE_EXECUTABLE_SUFFIX})
            cmake_path(NORMAL_PATH top)
            string(JSON json SET "${json}" downloads ${index} ${key} "\"${top}\"")
        endforeach()
    endif()
    if(kind STREQUAL "msi")
        string(JSON json SET "${json}" downloads ${index} upgrade_code
            "\"${greeting_msi_upgrade_code}\"")
    endif()
    math(EXPR index "${index} + 1")
endforeach()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/downloads.json CONTENT "${json}\n")

# include(CPack) leaves the source package's settings behind in this scope;
# the tests read what the binary packages are from these.
set(greeting_package_generators ${CPACK_GENERATOR})
set(greeting_package_file_name ${CPACK_PACKAGE_FILE_NAME})
set(greeting_deb_architecture ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
set(greeting_rpm_architecture ${CPACK_RPM_PACKAGE_ARCHITECTURE})

configure_file(${PROJECT_SOURCE_DIR}/packaging/cpack-generator.cmake
    ${PROJECT_BINARY_DIR}/cpack-generator.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-generator.cmake)
# The downloads' folders are rwxr-xr-x, whatever the umask; then the Windows
# program is signed, if a key is given, before it is packed.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack-staging.cmake)
if(WIN32)
    list(APPEND CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/cpack-authenticode.cmake)
endif()
include(CPack)
