#!/usr/bin/env bash
# Installs the .rpm into a scratch root with rpm --root, as on a Fedora,
# openSUSE or RHEL system; runs the installed program (its whole output,
# status 0); verifies the installed files against rpm's database; removes
# the package, and checks that the root is again as it was before.
#   check_rpm_install.sh WORK PACKAGE EXPECTED_STDOUT SYSTEM_FOLDERS [LAUNCHER...]
# WORK: a scratch folder, replaced. SYSTEM_FOLDERS: the folders, joined by
# ':', that the system's own packages own and this one must leave alone
# (cmake/Packaging.cmake's list); the scratch root starts with them.
# LAUNCHER runs the program here when it is built for another processor
# (qemu-aarch64-static, with its arguments); rpm is then told to ignore that
# the package's architecture is not this machine's. No --nodeps: the static
# program needs no other package, only rpm's own features, which any rpm
# provides.
set -euo pipefail
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/../lib/checks.sh"
work=$1 package=$(realpath "$2") expected=$(realpath "$3")
IFS=: read -ra system_folders <<<"$4"
launcher=("${@:5}")
fresh_folder "$work"
work=$(realpath "$work")
root=$work/root

# The system's folders, then the database; the database is left out of the
# comparisons.
for folder in "${system_folders[@]}"; do
    mkdir -p "$root$folder"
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
    finish "$package"
fi

missing=$(while read -r path; do [[ -e $root$path ]] || echo "$path"; done <<<"$files")
if [[ -z $missing ]]; then pass "every file it lists is installed"; else fail "not installed: $missing"; fi
if report=$(rpm_here -V greeting); then
    pass "rpm -V: installed files match the package"
else
    fail "rpm -V reports: $report"
fi

check_greets "the installed program writes what greeting writes and exits 0" \
    "$expected" "$work" "${launcher[@]}" "$root/usr/bin/greeting"

if rpm_here -e greeting; then pass "removed with rpm -e"; else fail "rpm -e failed"; fi
left=$(while read -r path; do [[ ! -e $root$path ]] || echo "$path"; done <<<"$files")
if [[ -z $left ]]; then pass "every file it listed is gone"; else fail "left behind: $left"; fi
if listing | cmp -s "$work/before" -; then
    pass "the root is as it was before the install"
else
    fail "the root differs from before the install: $(listing | diff "$work/before" - | grep '^[<>]' | tr '\n' ' ')"
fi

finish "$package"
