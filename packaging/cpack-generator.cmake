# Read by cpack once per generator: what only one kind of package carries.
# A static program carries other projects' works: without their notices
# (cmake/Bundled.cmake said why when the build was configured) nothing is
# packed. (A variable, not the bare ON or OFF: cpack reads this file with
# the old policy of if(), which warns of a constant.)
set(greeting_static @GREETING_STATIC@)
if(greeting_static AND "@greeting_notices_file@" STREQUAL "")
    message(FATAL_ERROR "this build found no notices of the works its static program carries "
                        "(cmake/Bundled.cmake), which every download must have")
endif()
if(NOT "@greeting_bundled_facts_file@" STREQUAL "")
    file(READ "@greeting_bundled_facts_file@" greeting_bundled_facts)
    string(JSON greeting_unknown ERROR_VARIABLE greeting_known GET "${greeting_bundled_facts}" unknown)
    if(NOT greeting_known)
        message(FATAL_ERROR "what the program carries is not known, so its downloads would carry "
                            "no notices of it: ${greeting_unknown}")
    endif()
endif()
# Every download's time stamps are the release's date (cmake/Packaging.cmake).
set(ENV{SOURCE_DATE_EPOCH} "@greeting_release_epoch@")
# A zip entry's time is written in local time: in UTC, the same bytes in
# every time zone.
set(ENV{TZ} UTC0)
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    # Only the Debian package carries the lintian overrides.
    if(EXISTS "@greeting_lintian_overrides_dir@")
        set(CPACK_INSTALLED_DIRECTORIES
            "@greeting_lintian_overrides_dir@;usr/share/lintian/overrides")
    endif()
elseif(CPACK_GENERATOR STREQUAL "RPM")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    # rpm marks what is under /usr/share/doc and /usr/share/man as
    # documentation by itself; the license is kept even where documentation
    # is not installed (rpm --excludedocs).
    set(CPACK_RPM_USER_FILELIST "%license /usr/share/doc/greeting/LICENSE")
    # What the link put into the program (cmake/Bundled.cmake): its works'
    # notices are licenses too, the License tag names every license in the
    # package, and each work is provided as bundled().
    if(NOT "@greeting_bundled_facts_file@" STREQUAL "")
        list(APPEND CPACK_RPM_USER_FILELIST "%license /usr/share/doc/greeting/THIRD-PARTY-NOTICES")
        foreach(field IN ITEMS license provides)
            string(TOUPPER "CPACK_RPM_PACKAGE_${field}" variable)
            execute_process(
                COMMAND "@GREETING_PACKAGING_PYTHON@" "@PROJECT_SOURCE_DIR@/packaging/bundled.py"
                        field --facts "@greeting_bundled_facts_file@"
                        --license "@greeting_license@" rpm-${field}
                OUTPUT_VARIABLE ${variable} OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
    set(CPACK_RPM_CHANGELOG_FILE "@PROJECT_BINARY_DIR@/rpm-changelog")
    # The bytes depend on the files alone: build time and file times from
    # SOURCE_DATE_EPOCH, no build host name, a fixed payload compression.
    # rpmbuild's own scripts after the install step (strip, and the
    # .build-id links) would change or add to what the build made, the
    # program built for another processor included. The database rpmbuild
    # opens is one of its own here, not the one Debian's rpm keeps in the
    # packer's home (~/.rpmdb).
    set(CPACK_RPM_SPEC_MORE_DEFINE
        "%define packager @CPACK_PACKAGE_CONTACT@
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _binary_payload w9.gzdio
%define __os_install_post %{nil}
%define debug_package %{nil}
%define _build_id_links none
%define _dbpath %{_topdir}/rpmdb")
endif()
