#!/usr/bin/env bash
# Runs a job against the 32-bit Windows executable inside the x86 guest,
# shows what it printed, and hands back its status. The image must already
# be built (image.sh; CTest's fixture x86_guest.image does that).
#   run.sh suite PREFIX RUNNER EXE [--controls ENDS READS PATIENCE]
#          [--results DIR] -- [runner options]
#   run.sh console PREFIX RUNNER EXE HELPER PACKAGE NEWER_PACKAGE [runner options]
# suite: the black-box suite (RUNNER: greeting_test), and with --controls
# the two control programs run the same way, every case that checks waiting
# judged here (../controls/check_control.py); --results keeps the runs'
# JSON results and logs in DIR. console: the console and installer cases
# (RUNNER: console_test, HELPER: read_console.exe, PACKAGE: the program's
# .msi, NEWER_PACKAGE: the same program packaged as a higher version).
# PREFIX: win32, as on 32-bit Windows, or wow64, as on 64-bit Windows (see
# prefix.sh).
# GREETING_GUEST_DEADLINE (seconds, default 1200) stops a guest that hangs.
set -euo pipefail
# Dies with whoever started it (CTest, even when CTest itself is killed),
# and the guest with it (boot.sh).
if [[ ${GREETING_RUN_PID:-} != "$$" ]]; then
    GREETING_RUN_PID=$$ exec setpriv --pdeathsig KILL -- bash "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
usage() {
    echo "usage: $0 suite PREFIX RUNNER EXE [--controls ENDS READS PATIENCE] [--results DIR] -- [options]" >&2
    echo "       $0 console PREFIX RUNNER EXE HELPER PACKAGE NEWER_PACKAGE [options]" >&2
    exit 2
}
(($# >= 4)) || usage
kind=$1 prefix=$2 runner=$3 exe=$4
shift 4

image=$(bash "$here/image.sh" --path)
if [[ ! -f $image/ready ]]; then
    echo "x86 guest: ENVIRONMENT FAILURE: no guest image at $image"
    echo "x86 guest: build it with: bash tests/x86-guest/image.sh (as root), or run the x86_guest.image test"
    exit 1
fi

# Shared read-write with the guest: the job's output comes back here. In
# the test's own folder, under a name of its own: what a killed run leaves
# (CTest's timeout kills with SIGKILL) is replaced by the next run, not
# piled up in /tmp.
job=$PWD/x86-guest-$kind-$prefix.job
rm -rf "$job"
mkdir -p "$job/files"
cp "$here/job.sh" "$job/job.sh"
cp "$here/prefix.sh" "$job/prefix.sh"
cp "$exe" "$job/files/greeting.exe"
cp "$here/../wine-runtime/wine-runtime.sh" "$job/files/"
controls=() results=
case $kind in
suite)
    cp "$runner" "$job/files/greeting_test"
    cp "$here/../blackbox/shards.sh" "$job/files/"
    while (($# > 0)) && [[ $1 != -- ]]; do
        case $1 in
        --controls)
            (($# >= 4)) || usage
            cp "$2" "$job/files/control_ends.exe"
            cp "$3" "$job/files/control_reads_elsewhere.exe"
            echo "$4" >"$job/control_patience"
            controls=(ends reads_elsewhere)
            shift 4
            ;;
        --results)
            (($# >= 2)) || usage
            results=$2
            shift 2
            ;;
        *) usage ;;
        esac
    done
    if (($# > 0)); then shift; fi
    ;;
console)
    (($# >= 3)) || usage
    cp "$runner" "$job/files/console_test"
    cp "$1" "$job/files/read_console.exe"
    # The packages keep their names, which carry their versions.
    cp "$2" "$3" "$job/files/"
    basename -a "$2" "$3" >"$job/packages"
    shift 3
    ;;
*) usage ;;
esac
echo "$kind" >"$job/kind"
echo "$prefix" >"$job/prefix"
if (($# > 0)); then printf '%s\n' "$@"; fi >"$job/options"

guest_status=0
bash "$here/boot.sh" "$image" "$job" "${GREETING_GUEST_DEADLINE:-1200}" snapshot || guest_status=$?

echo "---- the $kind in the guest's $prefix prefix, with: $*"
cat "$job/job.log" 2>/dev/null || echo "(the job wrote nothing)"
echo "----"
if ((guest_status != 0)); then
    echo "x86 guest: its console and files are kept in $job"
    exit "$guest_status"
fi
read -r status <"$job/status"
# The controls' runs are judged here, from the runner's own results.
for control in "${controls[@]}"; do
    echo "---- control $control, judged from $job/results/control-$control-*.json"
    python3 "$here/../controls/check_control.py" --control "$control" \
        "$job/results/control-$control" || status=1
done
if [[ -n $results ]]; then
    rm -rf "$results"
    mkdir -p "$results"
    cp -r "$job/results/." "$results/" 2>/dev/null || true
fi
if [[ -d $job/failures ]]; then
    mkdir -p failures
    cp -r "$job/failures/." failures/
    echo "x86 guest: what the failing cases left is in $PWD/failures"
fi
rm -rf "$job"
echo "x86 guest: the $kind ended with status $status"
exit "$status"
