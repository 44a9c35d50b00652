# shellcheck shell=bash
# What the scripts that watch for their run to end share.
#   source "$(dirname "$0")/../lib/processes.sh"

# started_at PID: the start time of a process, which tells it apart from a
# later one that reuses its id; empty once it is gone.
started_at() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    read -ra fields <<<"$stat"
    echo "${fields[19]}"
}
