# shellcheck shell=bash
# What the check scripts share: each check prints "ok: WHAT" or "FAIL: WHAT",
# and the script ends by saying how many failed (finish).
#   source "$(dirname "$0")/lib/checks.sh"

failures=0
pass() { echo "ok: $1"; }
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

# check DESCRIPTION COMMAND...: passes if the command succeeds.
check() {
    local description=$1
    shift
    if "$@"; then pass "$description"; else fail "$description"; fi
}

# finish WHAT: exits 1 if a check failed, saying how many; 0 otherwise.
finish() {
    if ((failures > 0)); then
        echo "$1: $failures check(s) failed"
        exit 1
    fi
    echo "$1: all checks passed"
}

# fresh_folder DIR: DIR, emptied. A script's scratch folder is one folder in
# its test's build folder: what a run that was stopped left there is
# replaced by the next run, and a failed run's files stay for a look.
fresh_folder() {
    rm -rf -- "$1"
    mkdir -p -- "$1"
}

# own_home DIR: HOME is DIR, made now, in the test's scratch folder: what
# its tools keep in a home (Debian's rpm its database, ~/.rpmdb; rpmlint's
# spelling checker its word lists, ~/.config/enchant) stays in the build,
# and nothing of the user's own home is read or changed.
own_home() {
    mkdir -p -- "$1"
    export HOME
    HOME=$(realpath -- "$1")
}

# check_greets DESCRIPTION EXPECTED_STDOUT WORK COMMAND...: the command (a
# program, with what runs it) with nothing on its standard input writes
# exactly the bytes of the file EXPECTED_STDOUT, nothing on standard error,
# and exits 0. WORK keeps what it wrote.
check_greets() {
    local description=$1 expected=$2 work=$3 status=0
    shift 3
    "$@" </dev/null >"$work/stdout" 2>"$work/stderr" || status=$?
    if ((status == 0)) && cmp -s "$work/stdout" "$expected" && [[ ! -s $work/stderr ]]; then
        pass "$description"
    else
        fail "$description: it wrote [$(od -An -c "$work/stdout")], [$(cat "$work/stderr")] on standard error, and exited $status; expected [$(od -An -c "$expected")]"
    fi
}
