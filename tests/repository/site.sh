# shellcheck shell=bash
# What the repository tests share: the release's site as a user meets it
# (its repositories, key and drop-in files, published by
# release/repositories.sh), served over HTTP on this network namespace's
# loopback, and README.md's commands for it (../lib/readme.sh reads them).
#   source "$(dirname "$0")/site.sh"
# The caller runs in network, mount and process namespaces of its own
# (check_client.sh): the server reaches nothing else, and dies with the
# test however it ends.

repositories_tool=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../release" && pwd)/repositories.sh
# shellcheck source=tests/lib/readme.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/readme.sh"

# serve DIR: serves DIR at http://127.0.0.1/, its log in DIR.log; waits
# until it answers (up to 10 s).
serve() {
    local tenths
    ip link set lo up
    python3 -m http.server 80 --bind 127.0.0.1 --directory "$1" >"$1.log" 2>&1 &
    for ((tenths = 0; tenths < 100; tenths++)); do
        if (exec 3<>/dev/tcp/127.0.0.1/80) 2>/dev/null; then
            echo "serving $1 at http://127.0.0.1/"
            return 0
        fi
        sleep 0.1
    done
    echo "the HTTP server did not start in 10 seconds: $(cat "$1.log")" >&2
    return 1
}

# publish SITE KEYS KEY_NAME EPOCH PACKAGE...: the release's site in SITE
# (replaced), as `make dist` writes it, signed by the named throwaway key of
# KEYS (signing/make_keys.sh; gpg runs in GNUPGHOME, the caller's copy of
# its keyring), whose public key is KEY_NAME.gpg and .asc there; its base
# URL is SITE's at the server, http://127.0.0.1/NAME.
publish() {
    local site=$1 keys=$2 key_name=$3 epoch=$4
    shift 4
    rm -rf "$site"
    mkdir -p "$site"
    cp "$keys/public.gpg" "$site/$key_name.gpg"
    cp "$keys/public.asc" "$site/$key_name.asc"
    GREETING_SIGNING_KEY=$(cat "$keys/fingerprint") bash "$repositories_tool" \
        "$site" "http://127.0.0.1/${site##*/}" "$epoch" "$site/$key_name" "$@" >"$site.publish.log" 2>&1 || {
        cat "$site.publish.log"
        return 1
    }
}

# commands_for README NAME BASE_URL URL: README's block NAME, its base URL
# swapped for URL; fails, naming the block, if there is none.
commands_for() {
    local commands
    commands=$(readme_commands "$1" "$2")
    if [[ -z $commands ]]; then
        echo "README.md has no commands in a block '<!-- commands: $2 -->'" >&2
        return 1
    fi
    echo "${commands//"$3"/$4}"
}
