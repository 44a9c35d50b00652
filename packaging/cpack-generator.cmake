# Read by cpack once per generator: what only one kind of package carries.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    # Only the Debian package carries the lintian overrides.
    set(CPACK_INSTALLED_DIRECTORIES
        "@PROJECT_SOURCE_DIR@/packaging/debian/lintian-overrides;usr/share/lintian/overrides")
endif()
