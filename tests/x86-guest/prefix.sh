# shellcheck shell=bash
# The guest's two Wine prefixes, sourced by what runs in it (make-prefixes.sh,
# in-guest.sh).
#   use_prefix win32|wow64   exports what Wine needs to run in that prefix,
#                            and sets wine (the 32-bit loader, which runs the
#                            program) and prefix_wine (the prefix's own
#                            loader, for Windows' programs: start, cmd,
#                            msiexec; the 64-bit one in the 64-bit prefix,
#                            as on 64-bit Windows)
#   show_prefix              prints what a 32-bit process sees there, and
#                            fails unless it is what the prefix claims to be
guest_wine=/usr/lib/wine
guest_prefix=
# shellcheck disable=SC2034 # for the scripts that source this one
wine=$guest_wine/wine prefix_wine=

use_prefix() {
    # shellcheck disable=SC2034 # for the scripts that source this one
    case $1 in
    win32) WINESERVER=$guest_wine/wineserver32 prefix_wine=$guest_wine/wine ;;
    # A 64-bit prefix needs the 64-bit server, even for the 32-bit loader.
    wow64) WINESERVER=$guest_wine/wineserver64 prefix_wine=$guest_wine/wine64 ;;
    *)
        echo "use_prefix: no prefix called '$1'" >&2
        return 2
        ;;
    esac
    guest_prefix=$1
    export HOME=/root WINEPREFIX=/root/prefix-$1 WINESERVER WINEDEBUG=-all \
        WINEDLLOVERRIDES=mscoree,mshtml=
}

show_prefix() {
    local seen wanted
    # %PROCESSOR_ARCHITEW6432% is set only for a 32-bit process on 64-bit
    # Windows; cmd leaves an unset variable as it stands.
    seen=$(timeout 600 "$wine" cmd /c \
        'echo %PROCESSOR_ARCHITECTURE% %PROCESSOR_ARCHITEW6432% & if exist C:\windows\syswow64 (echo syswow64) else (echo no-syswow64)' \
        </dev/null 2>/dev/null | tr -d '\r' | tr -s ' \n' ' ')
    seen=${seen% }
    case $guest_prefix in
    win32) wanted='x86 %PROCESSOR_ARCHITEW6432% no-syswow64' ;;
    wow64) wanted='x86 AMD64 syswow64' ;;
    esac
    echo "prefix $guest_prefix ($WINEPREFIX): a 32-bit process sees" \
        "PROCESSOR_ARCHITECTURE, PROCESSOR_ARCHITEW6432 and C:\\windows\\syswow64 as: $seen"
    if [[ $seen != "$wanted" ]]; then
        echo "prefix $guest_prefix: expected: $wanted"
        return 1
    fi
}
