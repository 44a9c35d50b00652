# Read by cpack once per generator: what only one kind of package carries.
# Every download's time stamps are the release's date (cmake/Packaging.cmake).
set(ENV{SOURCE_DATE_EPOCH} @greeting_release_epoch@)
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    # Only the Debian package carries the lintian overrides.
    set(CPACK_INSTALLED_DIRECTORIES
        "@PROJECT_SOURCE_DIR@/packaging/debian/lintian-overrides;usr/share/lintian/overrides")
endif()
