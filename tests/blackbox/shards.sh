#!/usr/bin/env bash
# Runs the black-box runner as SHARDS processes at once, by GoogleTest's own
# sharding, each writing its result to OUT-<i>.json and its output to
# OUT-<i>.log, then prints each shard's output in turn. For runs whose cases
# mostly wait (Wine under emulation, control programs that never read their
# input): several at once share the processors well.
#   shards.sh SHARDS OUT RUNNER [RUNNER OPTIONS...]
# Exits 0 only if every shard did; each shard fails when it ran no case.
# The shards die with this script (setpriv --pdeathsig), however it ends;
# whoever starts it starts it the same way.
set -uo pipefail
if (($# < 3)) || ! [[ $1 =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 SHARDS OUT RUNNER [RUNNER OPTIONS...]" >&2
    exit 2
fi
shards=$1 out=$2
shift 2

mkdir -p -- "$(dirname -- "$out")"
pids=()
# Shards stop with this script, however it ends.
trap 'kill "${pids[@]}" 2>/dev/null' EXIT
for ((shard = 0; shard < shards; shard++)); do
    rm -f "$out-$shard.json"
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard setpriv --pdeathsig TERM -- \
        "$@" --gtest_output="json:$out-$shard.json" >"$out-$shard.log" 2>&1 &
    pids+=($!)
done
status=0
for ((shard = 0; shard < shards; shard++)); do
    wait "${pids[shard]}" || status=1
    echo "==== shard $((shard + 1)) of $shards: $*"
    cat "$out-$shard.log"
done
pids=()
exit "$status"
