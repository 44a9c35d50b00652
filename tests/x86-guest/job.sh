#!/usr/bin/env bash
# The job a boot gives the guest (run as root by its init): the steps the
# test groups gave this prefix (tests/Testing.cmake, greeting_guest_step),
# one after the other, with the prefix's Wine runtime up, on a virtual
# display. run.sh leaves beside this script in the shared folder:
#   prefix    win32 | wow64 (see prefix.sh)
#   steps     the steps: `step NAME WORD...` lines, and the patience
#   files/    what the steps need, and wine-runtime.sh (the same Wine
#             runtime as on the build machine)
# Each step's output and status go to results/NAME.log and NAME.status,
# which CTest's judges read once the guest is off; what the job itself
# prints goes to job.log. It fails only if the prefix or its runtime cannot
# be set up.
set -u
job=/mnt/job
exec >>"$job/job.log" 2>&1
# shellcheck source=tests/x86-guest/prefix.sh
source "$job/prefix.sh"
read -r prefix <"$job/prefix"
use_prefix "$prefix" || exit 1

# Copied out of the share: Wine maps PE images, and images mapped from 9p
# crash at their entry point.
work=/tmp/job
files=$work/files
results=$job/results
mkdir -p "$files" && cp "$job"/files/* "$files/" && cd "$work" || exit 1

# The steps' words may use $files, $work, $results, $wine (the 32-bit
# loader, which runs the program) and $prefix_wine (the prefix's own, for
# Windows' programs): read now, run once the runtime is up.
names=() commands=()
# shellcheck disable=SC2317 # called by the steps file
step() {
    names+=("$1")
    commands+=("$(printf '%q ' "${@:2}")")
}
patience=
# shellcheck disable=SC1091 # written for each job by tests/Testing.cmake
source "$job/steps"
export GREETING_PATIENCE_SECONDS=${patience:?the steps name no patience}

echo "guest: kernel $(uname -r), $("$wine" --version), ${#names[@]} step(s)"
# A prefix that is not what it claims fails the job before any step runs.
show_prefix || exit 1

runtime=$work/runtime
bash "$files/wine-runtime.sh" up "$runtime" "$prefix_wine" --display || exit 1
DISPLAY=$(cat "$runtime/display") && export DISPLAY

# Wine's first program after a boot starts its services and reads its DLLs
# from disk, and its first console window takes longer still; under
# emulation either takes longer than a case's patience. Both are done here,
# before the first step, and not judged: a 32-bit program, then a console
# window, waited for on the display and closed.
started=$SECONDS
timeout 600 setarch -R "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1
setarch -R "$prefix_wine" start /wait cmd.exe </dev/null >/dev/null 2>&1 &
warm_up=$!
timeout 600 xdotool search --sync --name '\\cmd\.exe$' >/dev/null 2>&1
setarch -R "$prefix_wine" taskkill /f /im cmd.exe </dev/null >/dev/null 2>&1
timeout "$patience" tail --pid="$warm_up" -f /dev/null
echo "guest: Wine warmed up in $((SECONDS - started)) s (a program, then a console window)"

for i in "${!names[@]}"; do
    started=$SECONDS
    (eval "${commands[i]}") >"$results/${names[i]}.log" 2>&1
    status=$?
    echo "$status" >"$results/${names[i]}.status"
    echo "guest: step ${names[i]} ended with status $status after $((SECONDS - started)) s"
done

bash "$files/wine-runtime.sh" down "$runtime" "$prefix_wine" || exit 1
exit 0
