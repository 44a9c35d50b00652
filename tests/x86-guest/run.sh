#!/usr/bin/env bash
# Runs the black-box suite against the 32-bit Windows executable inside the
# x86 guest, under the guest's 32-bit Wine, and hands back the suite's exit
# status. The image must already be built (image.sh; CTest's fixture
# x86_guest.image does that).
#   run.sh RUNNER EXE [gtest options]
# GREETING_GUEST_DEADLINE (seconds, default 1200) stops a guest that hangs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runner=$1 exe=$2
shift 2

image=$(bash "$here/image.sh" --path)
if [[ ! -f $image/ready ]]; then
    echo "x86 guest: ENVIRONMENT FAILURE: no guest image at $image"
    echo "x86 guest: build it with: bash tests/x86-guest/image.sh (as root), or run the x86_guest.image test"
    exit 1
fi

job=$(mktemp -d "${TMPDIR:-/tmp}/greeting-x86-guest-XXXXXX")
# Shared read-write with the guest: the suite's output comes back here.
cp "$runner" "$job/greeting_test"
cp "$exe" "$job/greeting.exe"
cp "$here/suite-job.sh" "$job/job.sh"
if (($# > 0)); then printf '%s\n' "$@"; fi >"$job/gtest-options"

guest_status=0
bash "$here/boot.sh" "$image" "$job" "${GREETING_GUEST_DEADLINE:-1200}" snapshot || guest_status=$?

echo "---- the suite in the guest: greeting_test --program=greeting.exe --launcher=/usr/lib/wine/wine --platform=windows $*"
cat "$job/suite.log" 2>/dev/null || echo "(the suite wrote nothing)"
echo "----"
if ((guest_status != 0)); then
    echo "x86 guest: its console and files are kept in $job"
    exit "$guest_status"
fi
read -r status <"$job/status"
rm -rf "$job"
echo "x86 guest: the suite ended with status $status"
exit "$status"
