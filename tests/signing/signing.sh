# shellcheck shell=bash
# What the signing checks share.
#   source "$(dirname "$0")/signing.sh"

# own_gnupg KEYS DIR: GNUPGHOME is DIR, a copy of the keys of KEYS/gnupg
# (make_keys.sh): each test has its own, so that the agent gpg starts there
# serves that test alone, and ends with it.
own_gnupg() {
    mkdir -m 700 "$2"
    cp -R "$1/gnupg/pubring.kbx" "$1/gnupg/trustdb.gpg" "$1/gnupg/private-keys-v1.d" "$2/"
    export GNUPGHOME=$2
}

# changed FILE OFFSET COPY: COPY is FILE with the byte at OFFSET inverted.
changed() {
    local byte
    cp "$1" "$3"
    byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
    # shellcheck disable=SC2059 # the format is the byte itself
    printf "\\$(printf '%03o' $((byte ^ 255)))" | dd of="$3" bs=1 seek="$2" conv=notrunc status=none
}
