#!/usr/bin/env bash
# Installs the .rpm into a scratch root with rpm --root, as on a Fedora,
# openSUSE or RHEL system; runs the installed program (its 14 bytes, status
# 0); verifies the installed files against rpm's database; removes the
# package, and checks that the root is again as it was before.
#   check_rpm_install.sh PACKAGE [LAUNCHER...]
# LAUNCHER runs the program here when it is built for another processor
# (qemu-aarch64-static, with its arguments); rpm is then told to ignore that the package's
# architecture is not this machine's. No --nodeps: the static program needs
# no other package, only rpm's own features, which any rpm provides.
set -euo pipefail
package=$(realpath "$1")
launcher=("${@:2}")
work=$(mktemp -d "${TMPDIR:-/tmp}/greeting-rpm-XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root

failures=0
pass() { echo "ok: $1"; }
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

# The folders every system has (its filesystem package's), then the
# database; the database is left out of the comparisons.
mkdir -p "$root/usr/bin" "$root/usr/share/doc" "$root/usr/share/man/man1" \
    "$root/usr/share/applications"
for size in "$(dirname "$0")"/../packaging/linux/hicolor/*/; do
    mkdir -p "$root/usr/share/icons/hicolor/$(basename "$size")/apps"
done
rpm_here() { # rpm on the scratch root; Debian's rpm says at each call that
    # it is not Debian's package tool, which is left out of what is shown.
    local status=0
    rpm --root "$root" --dbpath /var/lib/rpm "$@" >"$work/rpm.log" 2>&1 || status=$?
    grep -v -e 'use Alien instead' -e 'you know what you are doing' "$work/rpm.log" || true
    return "$status"
}
rpm_here --initdb
listing() { (cd "$root" && find . -path ./var/lib/rpm -prune -o -print | LC_ALL=C sort); }
listing >"$work/before"

files=$(rpm -qp --nosignature --qf '[%{FILENAMES}\n]' "$package")
echo "== $package holds:"
echo "$files"

# A package for another processor is installed as on a machine of its own.
if rpm_here -i ${launcher[0]:+--ignorearch} "$package"; then
    pass "installed into $root"
else
    fail "rpm -i failed"
    exit 1
fi

missing=$(while read -r path; do [[ -e $root$path ]] || echo "$path"; done <<<"$files")
if [[ -z $missing ]]; then pass "every file it lists is installed"; else fail "not installed: $missing"; fi
if report=$(rpm_here -V greeting); then
    pass "rpm -V: installed files match the package"
else
    fail "rpm -V reports: $report"
fi

status=0
"${launcher[@]}" "$root/usr/bin/greeting" </dev/null >"$work/out" 2>"$work/err" || status=$?
printf '\nhello world 0' >"$work/expected"
if [[ $status -eq 0 ]] && cmp -s "$work/out" "$work/expected" && [[ ! -s $work/err ]]; then
    pass "the installed program writes its 14 bytes and exits 0"
else
    fail "the installed program wrote [$(od -An -c "$work/out")], [$(cat "$work/err")] on standard error, and exited $status"
fi

if rpm_here -e greeting; then pass "removed with rpm -e"; else fail "rpm -e failed"; fi
left=$(while read -r path; do [[ ! -e $root$path ]] || echo "$path"; done <<<"$files")
if [[ -z $left ]]; then pass "every file it listed is gone"; else fail "left behind: $left"; fi
if listing | cmp -s "$work/before" -; then
    pass "the root is as it was before the install"
else
    fail "the root differs from before the install: $(listing | diff "$work/before" - | grep '^[<>]' | tr '\n' ' ')"
fi

if ((failures > 0)); then
    echo "$package: $failures check(s) failed"
    exit 1
fi
echo "$package: installs, runs and is removed without a trace"
