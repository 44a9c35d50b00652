#!/usr/bin/env bash
# The job a test run gives the guest (run as root by its init): the
# black-box suite, and the control programs run the same way, or the
# console cases, against the 32-bit executable under Wine in one of the
# guest's two prefixes. run.sh leaves what to run beside it in the shared
# folder:
#   kind      suite | console
#   prefix    win32 | wow64 (see prefix.sh)
#   options   the runner's own options, one per line
#   control_patience  (suite, with the controls) their runs' patience
#   files/    the runner, greeting.exe, wine-runtime.sh (the same Wine
#             runtime as on the build machine), and for the suite
#             shards.sh and the controls, for the console read_console.exe
#             and the two packages
#   packages  for the console: the package's name, then the newer one's
# Everything the job prints goes to job.log there; the suite's results to
# results/, where run.sh judges the controls.
set -u
job=/mnt/job
exec >>"$job/job.log" 2>&1
# shellcheck source=tests/x86-guest/prefix.sh
source "$job/prefix.sh"
read -r kind <"$job/kind"
read -r prefix <"$job/prefix"
mapfile -t options <"$job/options"
use_prefix "$prefix" || exit 1

# Copied out of the share: Wine maps PE images, and images mapped from 9p
# crash at their entry point.
work=/tmp/job
mkdir -p "$work" && cp "$job"/files/* "$work/" && cd "$work" || exit 1

echo "guest: kernel $(uname -r), $("$guest_wine/wine" --version)"
# A prefix that is not what it claims fails the job before any case runs.
show_prefix || exit 1

case $kind in
suite)
    # One runtime for the whole suite, as on a desktop, instead of a server
    # per case. Wine's first program after a boot starts its services and
    # reads its DLLs from disk, which under emulation takes longer than a
    # case's patience: it is done here, before the first case, and not judged.
    started=$SECONDS
    bash "$work/wine-runtime.sh" up "$work/runtime" "$guest_wine/wine" || exit 1
    timeout 600 setarch -R "$guest_wine/wine" "$work/greeting.exe" </dev/null >/dev/null 2>&1
    echo "Wine warmed up in $((SECONDS - started)) s"
    # The cases are independent and under emulation each Wine start takes
    # about a second: two shards at once, one for each of the guest's
    # processors. Each shard fails if it ran no case.
    mkdir -p "$job/results"
    runner=("$work/greeting_test" --launcher="$guest_wine/wine" --platform=windows)
    status=0
    bash "$work/shards.sh" 2 "$job/results/suite" "${runner[@]}" \
        --program="$work/greeting.exe" "${options[@]}" || status=1
    # The controls fail their cases, as they should; run.sh judges how.
    # The one that ends costs a Wine start a case, as the suite does; the
    # one that reads elsewhere mostly waits out its patience, so more of
    # its cases run at once.
    if [[ -f $job/control_patience ]]; then
        read -r patience <"$job/control_patience"
        bash "$work/shards.sh" 2 "$job/results/control-ends" "${runner[@]}" \
            --program="$work/control_ends.exe" "${options[@]}"
        bash "$work/shards.sh" 8 "$job/results/control-reads_elsewhere" "${runner[@]}" \
            --program="$work/control_reads_elsewhere.exe" --patience="$patience" "${options[@]}"
    fi
    bash "$work/wine-runtime.sh" down "$work/runtime" "$guest_wine/wine" || status=1
    ;;
console)
    # The runtime with a virtual display. The desktop programs (start,
    # cmd, msiexec, reg) are the prefix's own: the 64-bit ones in the 64-bit
    # prefix, as on 64-bit Windows. The program and the helper are 32-bit.
    case $prefix in
    wow64) loader=$guest_wine/wine64 ;;
    *) loader=$guest_wine/wine ;;
    esac
    { read -r package && read -r newer_package; } <"$job/packages" || exit 1
    bash "$work/wine-runtime.sh" up "$work/runtime" "$loader" --display || exit 1
    # As for the suite: Wine's first console window after a boot takes
    # longer to show than a case's patience under emulation. One is opened
    # here, waited for on the display and closed, and not judged.
    started=$SECONDS
    DISPLAY=$(cat "$work/runtime/display") && export DISPLAY
    setarch -R "$loader" start /wait cmd.exe </dev/null >/dev/null 2>&1 &
    warm_up=$!
    timeout 600 xdotool search --sync --name '\\cmd\.exe$' >/dev/null 2>&1
    setarch -R "$loader" "$work/read_console.exe" end cmd.exe </dev/null >/dev/null 2>&1
    timeout 60 tail --pid="$warm_up" -f /dev/null
    echo "Wine warmed up in $((SECONDS - started)) s (its first console window)"
    status=0
    "$work/console_test" --program="$work/greeting.exe" --wine="$loader" \
        --helper="$work/read_console.exe" --desktop="$work/runtime" \
        --artifacts="$job/failures" --package="$work/$package" \
        --newer-package="$work/$newer_package" "${options[@]}" || status=1
    bash "$work/wine-runtime.sh" down "$work/runtime" "$loader" || status=1
    ;;
*)
    echo "job: no kind of job called '$kind'"
    status=2
    ;;
esac
exit "$status"
