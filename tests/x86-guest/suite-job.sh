#!/usr/bin/env bash
# The job a test run gives the guest (run as root by its init): the
# black-box suite against the 32-bit executable under the 32-bit Wine.
set -u
export HOME=/root WINEPREFIX=/root/.wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
job=/mnt/job
mapfile -t options <"$job/gtest-options"

# Copied out of the share: Wine maps PE images, and images mapped from 9p
# crash at their entry point.
mkdir -p /tmp/suite &&
    cp "$job/greeting_test" "$job/greeting.exe" /tmp/suite/ &&
    cd /tmp/suite || exit 1

# One server for the whole suite, as on a desktop, instead of one per case.
# Wine's first program after a boot starts its services and reads its DLLs
# from disk, which under emulation takes longer than a case's patience: it
# is done here, before the first case, and its result is not judged.
/usr/lib/wine/wineserver32 -p
started=$SECONDS
timeout 600 /usr/lib/wine/wine wineboot </dev/null >/dev/null 2>&1
timeout 600 /usr/lib/wine/wine /tmp/suite/greeting.exe </dev/null >/dev/null 2>&1
echo "Wine warmed up in $((SECONDS - started)) s" >"$job/suite.log"
# Two shards at once, one for each of the guest's processors: the cases are
# independent, and under emulation each Wine start takes about a second.
shards=2
pids=()
for ((shard = 0; shard < shards; shard++)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
        /tmp/suite/greeting_test --program=/tmp/suite/greeting.exe \
        --launcher=/usr/lib/wine/wine --platform=windows "${options[@]}" \
        >"/tmp/suite/shard-$shard.log" 2>&1 &
    pids+=($!)
done
status=0
for ((shard = 0; shard < shards; shard++)); do
    wait "${pids[shard]}" || status=$?
    {
        echo "==== shard $((shard + 1)) of $shards"
        cat "/tmp/suite/shard-$shard.log"
    } >>"$job/suite.log"
done
/usr/lib/wine/wineserver32 -k
exit "$status"
