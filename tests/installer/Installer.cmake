# The packages the installer cases install besides the one cpack makes:
# the same program packaged as the next version, to upgrade to, and the
# same program and version packaged for the other Windows processor, which
# must replace it and be replaced by it. Made by the build (make_msi.py,
# with the arguments every .msi of the build takes); declared once,
# whichever group asks first. Sets, in the caller, newer_package and
# other_package.
#   greeting_installer_packages()
include_guard(GLOBAL)

function(greeting_installer_packages)
    set(dir ${PROJECT_BINARY_DIR}/tests/installer-packages)
    if(greeting_msi_arch STREQUAL "x64")
        set(other_arch x86)
    else()
        set(other_arch x64)
    endif()
    # The other processor's name for this version's .msi.
    string(REPLACE "-windows-${greeting_msi_arch}." "-windows-${other_arch}." other
        "${greeting_download_msi}")
    set(newer_package ${dir}/${greeting_download_msi_next})
    set(other_package ${dir}/${other})
    set(newer_package ${newer_package} PARENT_SCOPE)
    set(other_package ${other_package} PARENT_SCOPE)
    if(TARGET greeting_installer_packages)
        return()
    endif()
    foreach(made IN ITEMS newer other)
        if(made STREQUAL "newer")
            set(arch ${greeting_msi_arch})
            set(version ${greeting_next_version})
        else()
            set(arch ${other_arch})
            set(version ${PROJECT_VERSION})
        endif()
        add_custom_command(OUTPUT ${${made}_package}
            COMMAND ${greeting_make_msi} --arch ${arch} --version ${version}
                    --program $<TARGET_FILE:greeting> --output ${${made}_package}
            DEPENDS greeting ${greeting_notices_file}
                    ${PROJECT_SOURCE_DIR}/packaging/windows/make_msi.py
                    ${PROJECT_SOURCE_DIR}/packaging/windows/greeting.wxs
            COMMENT "Packaging the program as greeting ${version} for ${arch}"
            VERBATIM)
    endforeach()
    add_custom_target(greeting_installer_packages ALL DEPENDS ${newer_package} ${other_package})
endfunction()
