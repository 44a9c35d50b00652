#!/usr/bin/env bash
# Judges one step of the guest's job from what it left (run.sh): shows its
# output, and exits with its status.
#   result.sh RESULTS STEP
set -euo pipefail
results=$1 step=$2
if [[ ! -f $results/$step.status ]]; then
    echo "FAIL: the guest's job did not run the step $step (no $results/$step.status)"
    exit 1
fi
# The guest names the shared folder /mnt/job: here it is the job's folder.
sed "s|/mnt/job/|${results%/results}/|g" "$results/$step.log"
read -r status <"$results/$step.status"
echo "---- the step $step ended with status $status in the guest"
exit "$status"
