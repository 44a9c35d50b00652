# Read by cpack once per generator: what only one kind of package carries.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    # Only the Debian package carries the lintian overrides.
    if(EXISTS "@greeting_lintian_overrides_dir@")
        set(CPACK_INSTALLED_DIRECTORIES
            "@greeting_lintian_overrides_dir@;usr/share/lintian/overrides")
    endif()
endif()
