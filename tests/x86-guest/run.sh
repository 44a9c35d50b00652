#!/usr/bin/env bash
# Boots the x86 guest once to run one job in one of its Wine prefixes, and
# leaves the job's results for the CTest tests that judge them (their
# fixture x86_guest.<run>, tests/Testing.cmake). The image must already be
# built (image.sh; CTest's fixture x86_guest.image does that).
#   run.sh PREFIX JOB STEPS FILES
# PREFIX: win32, as on 32-bit Windows, or wow64, as on 64-bit Windows (see
# prefix.sh). JOB: the job's folder, replaced; the guest shares it, and its
# results/ hold what each step wrote and its status. STEPS: the steps
# (job.sh runs them), FILES: the files they need, one path a line, copied
# into the guest under their own names.
# Exits 0 once the guest has run the job, whatever its steps did; otherwise
# the guest could not run it (no image, a guest that hangs or never
# reports, a prefix that is not what it claims), which it says.
# GREETING_GUEST_DEADLINE (seconds, default 2400) stops a guest that hangs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if (($# != 4)); then
    echo "usage: $0 PREFIX JOB STEPS FILES" >&2
    exit 2
fi
prefix=$1 job=$2 steps=$3 files=$4

image=$(bash "$here/image.sh" --path)
if [[ ! -f $image/ready ]]; then
    echo "x86 guest: ENVIRONMENT FAILURE: no guest image at $image"
    echo "x86 guest: build it with: bash tests/x86-guest/image.sh (as root), or run the x86_guest.image test"
    exit 1
fi

# In the test's own build folder, under a fixed name: what a killed run left
# is replaced here, never piled up.
rm -rf "$job"
mkdir -p "$job/files" "$job/results"
cp "$here/job.sh" "$here/prefix.sh" "$job/"
cp "$steps" "$job/steps"
echo "$prefix" >"$job/prefix"
cp "$here/../wine-runtime/wine-runtime.sh" "$job/files/"
while read -r file; do
    [[ -n $file ]] || continue
    if [[ -e $job/files/${file##*/} ]]; then
        echo "x86 guest: two files of the job are called ${file##*/}"
        exit 2
    fi
    cp "$file" "$job/files/"
done <"$files"

guest_status=0
setpriv --pdeathsig KILL -- bash "$here/boot.sh" "$image" "$job" "${GREETING_GUEST_DEADLINE:-2400}" \
    snapshot || guest_status=$?

echo "---- the job in the guest's $prefix prefix"
cat "$job/job.log" 2>/dev/null || echo "(the job wrote nothing)"
echo "----"
if ((guest_status != 0)); then
    echo "x86 guest: its console and files are kept in $job"
    exit "$guest_status"
fi
read -r status <"$job/status"
if ((status != 0)); then
    echo "x86 guest: ENVIRONMENT FAILURE: the job could not set up its prefix (status $status)"
fi
exit "$status"
