# shellcheck shell=bash
# What the builders of the cached test environments share (x86-guest/image.sh,
# debian-root/root.sh): each is built once per machine into
# ${GREETING_CACHE_DIR:-/var/cache/greeting}/NAME-KEY, KEY a hash of what
# defines it, under a lock, as root, from the Debian mirror this machine's
# apt uses.
#   source "$(dirname "$0")/../lib/cache.sh"
#   cache_entry NAME KEY LABEL WHAT NEEDS [--path|--clear]
# Sets `entry` to the entry's folder. --path prints where the entry lives
# (ENTRY/ROOT if the caller set `shown_path`), --clear removes every
# cached entry of NAME; both exit. Without an option, it exits 0 when the
# entry is ready, 1 when it is not and this is not root (NEEDS names what
# building it needs); otherwise it returns holding NAME's lock (waiting
# for any other build), the entry still to build. LABEL starts each line
# it prints; WHAT names the entry in them.
cache_entry() {
    local name=$1 key=$2 label=$3 what=$4 needs=$5 option=${6:-} cache old
    cache=${GREETING_CACHE_DIR:-/var/cache/greeting}
    entry=$cache/$name-$key
    case $option in
    --path)
        echo "$entry${shown_path:+/$shown_path}"
        exit 0
        ;;
    --clear)
        if [[ -d $cache ]]; then
            # Under the build's lock, so no build is cleared half-way.
            exec 9>"$cache/$name.lock"
            flock 9
            for old in "$cache/$name"-*/; do
                [[ -d $old ]] || continue
                echo "$label: removing ${old%/} ($(du -sh "$old" | cut -f1))"
                rm -rf --one-file-system "$old"
            done
        fi
        echo "$label: no cached $what left in $cache"
        exit 0
        ;;
    "") ;;
    *)
        echo "usage: $0 [--path|--clear]" >&2
        exit 2
        ;;
    esac
    if [[ -f $entry/ready ]]; then
        echo "$label: cached $what $entry"
        exit 0
    fi
    if ((EUID != 0)); then
        echo "$label: no $what at $entry, and building it needs root ($needs)."
        echo "$label: build it once with: sudo bash $0 (or run make test as root)"
        exit 1
    fi
    mkdir -p "$cache"
    exec 9>"$cache/$name.lock"
    echo "$label: waiting for any other build of the $what on this machine"
    flock 9
    if [[ -f $entry/ready ]]; then
        echo "$label: cached $what $entry (built meanwhile)"
        exit 0
    fi
}

# debian_mirror LABEL: the Debian bookworm mirror this machine's apt uses.
debian_mirror() {
    local mirror
    # shellcheck disable=SC2016 # apt expands the $(FIELD)s itself
    mirror=$(apt-get indextargets --format '$(ORIGIN) $(CODENAME) $(COMPONENT) $(REPO_URI)' |
        awk '$1 == "Debian" && $2 == "bookworm" && $3 == "main" { print $4; exit }')
    if [[ -z $mirror ]]; then
        echo "$1: apt knows no Debian bookworm mirror (check /etc/apt/sources.list*, run apt-get update)" >&2
        return 1
    fi
    echo "$mirror"
}
