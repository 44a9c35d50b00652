#!/usr/bin/env bash
# greeting added, installed, upgraded and removed through the release's
# package repository as a user does it: with README.md's own commands (its
# blocks "<!-- commands: CLIENT install|upgrade|remove -->"), the base URL
# swapped for this test's loopback server, in a clean system:
#   apt  a throw-away overlay of the cached clean Debian 12 root
#        (debian-root/root.sh --path wget), the commands run in it with chroot;
#   dnf  a scratch root holding only the folders SYSTEM_FOLDERS names
#        (joined by ':'), which the system's own packages own, with
#        Debian's dnf run on it with --installroot (the commands'
#        /etc/yum.repos.d is the root's).
# `sudo` is the test itself, which runs as root; every question is answered
# yes (apt reads the answers, dnf takes assumeyes from the root's
# dnf.conf: it asks no pipe before it imports a key).
#
# journey: the release published (signed by the named throwaway key of
# KEYS, as `make dist` signs it) and installed; the installed greeting
# writes EXPECTED_STDOUT; then the newer version (newer.sh: NEWER_DEB,
# NEWER_RPM, and repository-facts beside them) published beside it, and
# the upgrade moves to it; then the removal
# leaves the root as it was before the repository was added, but for the
# package manager's own state.
# refusals: each row of the client's table publishes a site with one fault;
# README's commands must refuse it with the client's own message, and
# greeting must be neither installed (on a fresh system) nor upgraded (on
# one with the release installed from the good site).
#
#   check_client.sh apt|dnf journey|refusals WORK KEYS README BASE_URL
#       KEY_NAME EXPECTED_STDOUT EPOCH DEB RPM NEWER_DEB NEWER_RPM [SYSTEM_FOLDERS]
# It runs as root, in network, mount and process namespaces of its own.
# WORK: a scratch folder, replaced. DEB, RPM: the release's packages, the RPM signed.
set -euo pipefail
# Its mounts and its server are its own, never this machine's: it runs
# itself again in namespaces of its own, which end with it, and everything
# in them (the server, the mounts) with them.
if [[ -z ${GREETING_REPOSITORY_CONTAINED:-} ]]; then
    exec env GREETING_REPOSITORY_CONTAINED=1 setpriv --pdeathsig KILL -- \
        unshare --mount --net --pid --fork --kill-child -- bash "$0" "$@"
fi
here=$(dirname "$0")
# shellcheck source=tests/lib/checks.sh
source "$here/../lib/checks.sh"
# shellcheck source=tests/signing/signing.sh
source "$here/../signing/signing.sh"
# shellcheck source=tests/repository/site.sh
source "$here/site.sh"
usage="usage: $0 apt|dnf journey|refusals WORK KEYS README BASE_URL KEY_NAME EXPECTED_STDOUT EPOCH DEB RPM NEWER_DEB NEWER_RPM [SYSTEM_FOLDERS]"
(($# >= 13)) || { echo "$usage" >&2 && exit 2; }
client=$1 mode=$2 work=$3 keys=$(realpath "$4") readme=$(realpath "$5") base_url=$6 key_name=$7
expected=$(realpath "$8") epoch=$9 deb=$(realpath "${10}") rpm=$(realpath "${11}")
newer_deb=$(realpath "${12}") newer_rpm=$(realpath "${13}") system_folders=${14:-}
fresh_folder "$work"
work=$(realpath "$work")
if ((EUID != 0)); then
    fail "the repository tests run as root (chroot, mounts, the package managers)"
    finish "$client $mode"
fi
own_home "$work/home"
own_gnupg "$keys" "$work/gnupg"
sites=$work/sites
mkdir "$sites"
serve "$sites"

old_version=$(dpkg-deb -f "$deb" Version)
new_version=$(dpkg-deb -f "$newer_deb" Version)
read -r _ newer_epoch _ <"$(dirname "$newer_deb")/repository-facts"
check "the newer packages are another version ($new_version, after $old_version)" \
    dpkg --compare-versions "$new_version" gt "$old_version"

# The client's system: new_system NAME makes a fresh one, the current
# one; in_system COMMANDS runs README's commands there; installed says the
# version of greeting installed there (nothing: none); listing lists its
# files but the package manager's own state; run_greeting runs greeting
# there.
case $client in
apt)
    clean_root=$(bash "$here/../debian-root/root.sh" --path wget)
    [[ -d $clean_root/etc/apt ]] || {
        fail "no clean Debian root at $clean_root (debian-root/root.sh wget makes it)"
        finish "$client $mode"
    }
    new_system() {
        local place=$work/systems/$1
        mkdir -p "$place/upper" "$place/work" "$place/root"
        mount -t overlay overlay -o "lowerdir=$clean_root,upperdir=$place/upper,workdir=$place/work" \
            "$place/root"
        mount -t proc proc "$place/root/proc"
        root=$place/root
    }
    # The commands run as root there, in root's home, as sudo runs them.
    in_system() {
        chroot "$root" /usr/bin/env HOME=/root /bin/bash -c "sudo() { \"\$@\"; }; set -euxo pipefail; $1" < <(yes)
    }
    installed() {
        # shellcheck disable=SC2016 # dpkg-query's own ${FIELD}s
        chroot "$root" dpkg-query -W -f '${db:Status-Status} ${Version}\n' greeting 2>/dev/null |
            awk '$1 == "installed" { print $2 }'
    }
    state=(./proc ./var/lib/apt ./var/cache/apt ./var/lib/dpkg ./var/log)
    run_greeting() { chroot "$root" /usr/bin/greeting; }
    ;;
dnf)
    # The commands write /etc/yum.repos.d: here an overlay of this
    # machine's /etc, in this mount namespace alone, whose
    # /etc/yum.repos.d is the current root's.
    mkdir -p "$work/etc/upper" "$work/etc/work"
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$work/etc/upper,workdir=$work/etc/work" /etc
    mkdir -p /etc/yum.repos.d
    IFS=: read -ra system_folders <<<"$system_folders"
    new_system() {
        local folder
        root=$work/systems/$1/root
        for folder in "${system_folders[@]}" /etc/yum.repos.d /etc/dnf /var/lib /var/cache /var/log; do
            mkdir -p "$root$folder"
        done
        printf '%s\n' '[main]' 'assumeyes=True' >"$root/etc/dnf/dnf.conf"
        if mountpoint -q /etc/yum.repos.d; then umount /etc/yum.repos.d; fi
        mount --bind "$root/etc/yum.repos.d" /etc/yum.repos.d
    }
    in_system() {
        bash -c "sudo() { \"\$@\"; }; dnf() { command dnf --installroot='$root' \"\$@\"; }
            set -euxo pipefail; $1" </dev/null
    }
    installed() {
        if rpm --root "$root" -q --quiet greeting 2>/dev/null; then
            rpm --root "$root" -q --qf '%{VERSION}\n' greeting 2>/dev/null
        fi
    }
    # rpm's database: where Fedora keeps it, not in the home as Debian's
    # rpm does (~/.rpmdb).
    printf '%%_dbpath /var/lib/rpm\n' >"$HOME/.rpmmacros"
    state=(./var/lib/rpm ./var/lib/dnf ./var/cache/dnf ./var/log ./etc/dnf)
    run_greeting() { "$root/usr/bin/greeting"; }
    ;;
*) echo "$usage" >&2 && exit 2 ;;
esac
listing() {
    local prune=() path
    for path in "${state[@]}"; do prune+=(-path "$path" -o); done
    (cd "$root" && find . -xdev \( "${prune[@]}" -false \) -prune -o -print | LC_ALL=C sort)
}

# step SITE NAME: README's commands NAME for this client, run on the
# current system against SITE; their output in WORK/NAME-SITE.log, shown.
step() {
    local commands status=0 log=$work/$2-$1.log
    commands=$(commands_for "$readme" "$client $2" "$base_url" "http://127.0.0.1/$1") || return 2
    echo "== $client $2, from http://127.0.0.1/$1"
    in_system "$commands" >"$log" 2>&1 || status=$?
    cat "$log"
    return "$status"
}

if [[ $mode == journey ]]; then
    publish "$sites/journey" "$keys" "$key_name" "$epoch" "$deb" "$rpm"
    check "README's $client install commands name the base URL, $base_url" \
        grep -qF "$base_url/" <(readme_commands "$readme" "$client install")
    new_system journey
    listing >"$work/before"
    if step journey install; then pass "README's commands install greeting"; else fail "README's install commands failed"; fi
    check "greeting $old_version is installed (installed: $(installed))" test "$(installed)" == "$old_version"
    check_greets "the installed greeting writes what greeting writes and exits 0" "$expected" "$work" run_greeting

    publish "$sites/journey" "$keys" "$key_name" "$newer_epoch" "$deb" "$rpm" "$newer_deb" "$newer_rpm"
    if step journey upgrade; then pass "README's commands upgrade"; else fail "README's upgrade commands failed"; fi
    check "greeting $new_version is installed (installed: $(installed))" test "$(installed)" == "$new_version"
    check_greets "the upgraded greeting writes what greeting writes and exits 0" "$expected" "$work" run_greeting

    if step journey remove; then pass "README's commands remove greeting"; else fail "README's remove commands failed"; fi
    check "no greeting is installed (installed: $(installed))" test -z "$(installed)"
    if listing | cmp -s "$work/before" -; then
        pass "the root is as it was before the repository was added"
    else
        fail "the root differs from before: $(listing | diff "$work/before" - | grep '^[<>]' | tr '\n' ' ')"
    fi
    finish "$client: install, upgrade and remove"
    exit
fi

# A fault in a site: fault SITE NAME, one per row of the tables below.
other=$(gpg --batch --with-colons --show-keys "$keys/other-public.gpg" | awk -F: '$1 == "fpr" { print $10; exit }')
resign() { # resign FILE ARMOURED_SIGNATURE [CLEARSIGNED]: by the other key
    gpg --batch --yes --local-user "$other" --armor --detach-sign --output "$2" -- "$1"
    if [[ -n ${3:-} ]]; then gpg --batch --yes --local-user "$other" --clearsign --output "$3" -- "$1"; fi
}
one_byte() { # one_byte FILE: the byte in its middle inverted, in place
    changed "$1" $(($(stat -c %s "$1") / 2)) "$1.changed"
    check "${1#"$sites"/} differs in one byte" test "$(cmp -l "$1" "$1.changed" | wc -l)" -eq 1
    mv "$1.changed" "$1"
}
unsigned() { # unsigned RPM: a copy of RPM in WORK/unsigned without its signatures (rpmsign --delsign)
    mkdir -p "$work/unsigned"
    cp "$1" "$work/unsigned/"
    rpmsign --delsign "$work/unsigned/${1##*/}" >/dev/null
    echo "$work/unsigned/${1##*/}"
}
fault() {
    local dists=$1/apt/dists/stable repodata=$1/rpm/repodata index
    case $2 in
    packages_byte)
        # Every form of each Packages file carries the changed byte.
        for index in "$dists"/main/binary-*/Packages; do
            one_byte "$index"
            gzip -9nkf "$index"
            xz -9kf "$index"
        done
        ;;
    release_other_key) resign "$dists/Release" "$dists/Release.gpg" "$dists/InRelease" ;;
    release_unsigned) rm "$dists/InRelease" "$dists/Release.gpg" ;;
    repomd_byte) one_byte "$repodata/repomd.xml" ;;
    repomd_other_key) resign "$repodata/repomd.xml" "$repodata/repomd.xml.asc" ;;
    repomd_unsigned) rm "$repodata/repomd.xml.asc" ;;
    primary_byte) one_byte "$(echo "$repodata"/*-primary.xml.gz)" ;;
    rpm_unsigned) ;; # published unsigned, below
    *) echo "no such fault: $2" >&2 && return 2 ;;
    esac
}

# The faults each client must refuse, on a fresh system (README's install
# commands) and on one with the release installed from the good site (its
# upgrade commands, the newer version in the faulty site); whether the
# commands then fail, or go on without the site's new index (apt keeps the
# index it checked before, and says so), and the client's message (an
# extended regular expression):
#   CLIENT FAULT SYSTEM fails|goes-on MESSAGE
refusals=$(
    cat <<'EOF'
apt packages_byte fresh fails Hash Sum mismatch|File has unexpected size
apt packages_byte installed fails Hash Sum mismatch|File has unexpected size
apt release_other_key fresh fails NO_PUBKEY [0-9A-F]+
apt release_other_key installed goes-on The repository is not updated and the previous index files will be used.*NO_PUBKEY
apt release_unsigned fresh fails The repository '[^']*' is not signed
apt release_unsigned installed fails The repository '[^']*' is no longer signed
dnf repomd_byte fresh fails repomd.xml GPG signature verification error: Bad GPG signature
dnf repomd_byte installed fails repomd.xml GPG signature verification error: Bad GPG signature
dnf repomd_other_key fresh fails repomd.xml GPG signature verification error: Bad GPG signature
dnf repomd_other_key installed fails repomd.xml GPG signature verification error: Bad GPG signature
dnf repomd_unsigned fresh fails GPG verification is enabled, but GPG signature is not available
dnf repomd_unsigned installed fails GPG verification is enabled, but GPG signature is not available
dnf primary_byte fresh fails checksum doesn't match
dnf primary_byte installed fails checksum doesn't match
dnf rpm_unsigned fresh fails is not signed
dnf rpm_unsigned installed fails is not signed
EOF
)
rows=0
while read -r row_client name start outcome message; do
    [[ $row_client == "$client" ]] || continue
    rows=$((rows + 1))
    site=$name-$start
    echo "==== $name, on a $start system"
    # The RPMs this row publishes: signed, but for the unsigned RPM's row.
    row_rpm=$rpm row_newer_rpm=$newer_rpm
    if [[ $name == rpm_unsigned ]]; then
        row_rpm=$(unsigned "$rpm") row_newer_rpm=$(unsigned "$newer_rpm")
    fi
    new_system "$site"
    if [[ $start == installed ]]; then
        publish "$sites/$site" "$keys" "$key_name" "$epoch" "$deb" "$rpm"
        step "$site" install >/dev/null || fail "$site: the release did not install from the good site"
        publish "$sites/$site" "$keys" "$key_name" "$newer_epoch" "$deb" "$row_rpm" "$newer_deb" \
            "$row_newer_rpm"
        commands=upgrade want=$old_version
    else
        publish "$sites/$site" "$keys" "$key_name" "$epoch" "$deb" "$row_rpm"
        commands=install want=
    fi
    fault "$sites/$site" "$name"
    status=0
    step "$site" "$commands" || status=$?
    if [[ $outcome == fails ]]; then
        check "$site: README's $commands commands fail (status $status)" test "$status" -ne 0
    else
        check "$site: README's $commands commands go on (status $status)" test "$status" -eq 0
    fi
    check "$site: $client says '$message'" grep -qE -- "$message" "$work/$commands-$site.log"
    check "$site: the greeting installed is '$want' (it is '$(installed)')" test "$(installed)" == "$want"
done <<<"$refusals"
check "the table has rows for $client ($rows)" test "$rows" -gt 0
finish "$client: the refusals"
