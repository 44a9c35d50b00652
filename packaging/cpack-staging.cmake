# Run by cpack once it has staged the files to pack, before it packs them
# (CPACK_PRE_BUILD_SCRIPTS): every folder becomes rwxr-xr-x. cpack creates
# them under the umask of whoever runs it, so with umask 077 a download's
# folders would be root's alone once installed, and its bytes would depend
# on the umask.
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(folder IN LISTS folders)
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
        file(CHMOD "${folder}" DIRECTORY_PERMISSIONS
            OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()
