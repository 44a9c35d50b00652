#!/usr/bin/env bash
# README.md's build commands where a user stands: a clean Debian 12 system
# (../debian-root/root.sh), with the source as the source release gives it
# (release/source_release.sh, run on the checkout). Each system is a
# throw-away overlay of a cached clean root, run with chroot, set up as an
# installed Debian is: its apt's sources name the Debian mirror this
# machine's apt uses, and it reaches it. The commands come from README.md
# in the unpacked release (its blocks "<!-- commands: NAME -->",
# ../lib/readme.sh) and from the downloads' notices, so a README or notices
# that drift fail here:
#   make_run  the root with make alone: README's `make run` (block "the two
#             commands"), with nothing on standard input, in the unpacked
#             release. It installs the compiler, CMake and Ninja itself, and
#             must write exactly what greeting writes and exit 0. It
#             installs no lld: the build says it links the default way, and
#             does.
#   release   the root with apt alone: README's "source release tools", then
#             its "source release build" beside the archive. The program it
#             builds is linked by lld, as README promises, and greets, as
#             does the one it installs. Then, in the same system, the
#             notices' relinking commands, against the C library's files
#             they name copied into a folder of their own (their DIR): the
#             relinked program took each from there (its link map), and
#             greets.
# What apt downloads (its archives and lists) is kept for the next run in
#   ${GREETING_CACHE_DIR:-/var/cache/greeting}/debian-apt/
# which one system at a time uses. `sudo` is the test itself, which runs as
# root; apt's questions are answered yes.
#
#   clean_system.sh make_run|release WORK SOURCE_DIR VERSION EPOCH EXPECTED_STDOUT [NOTICES]
# VERSION and EPOCH: the source release's (release/source_release.sh).
# NOTICES: THIRD-PARTY-NOTICES, as the downloads carry it (release only).
# It runs as root, in mount and process namespaces of its own, which end
# with it, and its mounts and processes with them; not in a network one:
# apt reaches the mirror. WORK: a scratch folder, replaced.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/lib/checks.sh
source "$here/../lib/checks.sh"
usage="usage: $0 make_run|release WORK SOURCE_DIR VERSION EPOCH EXPECTED_STDOUT [NOTICES]"
(($# >= 6)) || { echo "$usage" >&2 && exit 2; }
if ((EUID != 0)); then
    fail "the clean system's tests run as root (chroot, mounts, apt)"
    finish "$1"
fi
if [[ -z ${GREETING_CLEAN_SYSTEM_CONTAINED:-} ]]; then
    exec env GREETING_CLEAN_SYSTEM_CONTAINED=1 setpriv --pdeathsig KILL -- \
        unshare --mount --pid --fork --kill-child -- bash "$0" "$@"
fi
# shellcheck source=tests/lib/cache.sh
source "$here/../lib/cache.sh"
# shellcheck source=tests/lib/readme.sh
source "$here/../lib/readme.sh"
mode=$1 work=$2 source_dir=$(cd "$3" && pwd) version=$4 epoch=$5 expected=$(realpath "$6")
notices=${7:+$(realpath "$7")}
case $mode in
make_run) packages=(make) ;;
release) packages=() ;;
*) echo "$usage" >&2 && exit 2 ;;
esac
fresh_folder "$work"
work=$(realpath "$work")

archive=$(bash "$source_dir/release/source_release.sh" "$source_dir" "$work/made" "$version" "$epoch")
name=$(basename "$archive" .tar.gz)
# README.md as the release gives it, where the commands are read from.
tar -xzf "$archive" -C "$work" "$name/README.md"
readme=$work/$name/README.md
# block NAME: README's commands NAME; fails if it has none (then: missing NAME).
block() {
    local commands
    commands=$(readme_commands "$readme" "$1")
    [[ -n $commands ]] && echo "$commands"
}
missing() {
    fail "README.md has no commands in a block '<!-- commands: $1 -->'"
    finish "$mode"
}

# The clean root, built unless cached, and the system: an overlay of it.
bash "$here/../debian-root/root.sh" ${packages[@]+"${packages[@]}"}
clean_root=$(bash "$here/../debian-root/root.sh" --path ${packages[@]+"${packages[@]}"})
mirror=$(debian_mirror "clean system")
apt_cache=${GREETING_CACHE_DIR:-/var/cache/greeting}/debian-apt
mkdir -p "$apt_cache/archives/partial" "$apt_cache/lists/partial"
exec 8>"$apt_cache.lock"
echo "== waiting for any other system using $apt_cache"
flock 8
root=$work/system/root
mkdir -p "$work/system/upper" "$work/system/work" "$root"
mount -t overlay overlay -o "lowerdir=$clean_root,upperdir=$work/system/upper,workdir=$work/system/work" "$root"
mount -t proc proc "$root/proc"
# Terminals of its own, as dpkg's log wants (the root's /dev has the rest).
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
mount --bind "$apt_cache/archives" "$root/var/cache/apt/archives"
mount --bind "$apt_cache/lists" "$root/var/lib/apt/lists"
cp -L --remove-destination /etc/resolv.conf "$root/etc/resolv.conf"
echo "deb $mirror bookworm main" >"$root/etc/apt/sources.list"
# Two settings of the test's own, which change nothing that is installed:
# the packages downloaded stay in the cache (the apt command removes them
# otherwise), and dpkg does not wait for each file to reach the disk (the
# system is thrown away).
echo 'Binary::apt::APT::Keep-Downloaded-Packages "true";' >"$root/etc/apt/apt.conf.d/90greeting-cache"
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/greeting-unsafe-io"
echo "== a clean Debian 12 system (${packages[*]:-apt alone}) in $root, its apt on $mirror"

# in_system DIR COMMANDS: COMMANDS run by bash in the system, in DIR, with
# the environment a root login has there.
in_system() {
    chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/bash -c "sudo() { \"\$@\"; }; set -euxo pipefail; cd $1; $2"
}
# run STEP DIR COMMANDS: in_system, apt's questions answered yes, its output
# in WORK/STEP.log; shown when it fails.
run() {
    local status=0
    echo "== $1:" && awk '{ print "   " $0 }' <<<"$3"
    in_system "$2" "$3" < <(yes) >"$work/$1.log" 2>&1 || status=$?
    ((status == 0)) || tail -n 40 "$work/$1.log"
    return "$status"
}
# lacks TOOL...: none of the commands is in the system.
lacks() {
    local tool found=
    for tool in "$@"; do
        if chroot "$root" /bin/sh -c "command -v $tool" >/dev/null; then found+=" $tool"; fi
    done
    check "the system has none of $*${found:+ (it has$found)}" test -z "$found"
}
# linked_by_lld PROGRAM: whether lld linked it (its .comment section says so).
linked_by_lld() {
    # Read whole before it is searched: grep -q ending early must not fail
    # the pipe's writer (pipefail) and turn a match into "no match".
    local comment
    comment=$(readelf -p .comment "$1")
    grep -q 'Linker: .*LLD' <<<"$comment"
}
# The packages apt downloaded that the mirror no longer has leave the cache.
trap 'in_system / "apt-get autoclean -qq" >/dev/null 2>&1 || true' EXIT

if [[ $mode == make_run ]]; then
    tar -xzf "$archive" -C "$root/root"
    lacks c++ cmake ninja
    # README's line, its comment and all, with nothing on standard input:
    # the build's messages go to standard error, the program's bytes alone
    # to standard output.
    two=$(block "the two commands") || missing "the two commands"
    line=$(grep -E '^make run( |$)' <<<"$two") ||
        { fail "README.md's two commands have no line 'make run'" && finish "$mode"; }
    echo "== README's make run, in /root/$name: $line"
    status=0
    in_system "/root/$name" "$line" </dev/null >"$work/stdout" 2>"$work/make-run.log" || status=$?
    if ((status == 0)) && cmp -s "$work/stdout" "$expected"; then
        pass "make run wrote what greeting writes and exited 0"
    else
        tail -n 40 "$work/make-run.log"
        fail "make run wrote [$(od -An -c "$work/stdout")] and exited $status (its messages above); expected [$(od -An -c "$expected")]"
    fi
    said="ld.lld not found (Debian package lld): greeting is linked the default way"
    check "without lld, the build said: $said" grep -qF -- "$said" "$work/make-run.log"
    program=$root/root/$name/build/release/greeting
    if [[ -f $program ]] && ! linked_by_lld "$program"; then
        pass "make run's program is linked the default way"
    else
        fail "make run's program is missing or was linked by lld, which it did not install"
    fi
    finish "README's make run in a clean Debian 12 system"
    exit
fi

# README's tools, then its build, beside the archive as it was downloaded.
cp "$archive" "$root/root/"
lacks c++ cmake ninja ld.lld
# An installed Debian knows its mirror's packages: the lists apt-get update
# fetches (from the cache when the mirror has not changed).
in_system / "apt-get update -qq" >"$work/update.log" 2>&1 ||
    { cat "$work/update.log" && fail "apt-get update failed" && finish "$mode"; }
tools=$(block "source release tools") || missing "source release tools"
build=$(block "source release build") || missing "source release build"
if run tools / "$tools"; then
    pass "README's apt line installed the tools"
else
    fail "README's apt line failed (its end above)"
fi
tree=$root/root/$name
if run build /root "$build"; then
    pass "README's commands built and installed greeting from the source release"
else
    fail "README's build commands failed (their end above)"
fi
check_greets "the program built writes what greeting writes and exits 0" \
    "$expected" "$work" chroot "$root" "/root/$name/build/release/greeting"
if [[ -f $tree/build/release/greeting ]] && linked_by_lld "$tree/build/release/greeting"; then
    pass "the program built is linked by lld, in start-up order"
else
    fail "the program built is missing or not linked by lld: README's build does not link it as the release is linked"
fi
check_greets "the program installed, /usr/local/bin/greeting, writes what greeting writes and exits 0" \
    "$expected" "$work" chroot "$root" /usr/local/bin/greeting

# The notices' relinking: the C library's files they name, taken from this
# system for a changed library's, in DIR; then their commands (the indented
# lines of their "Relinking." paragraphs: the files' names, then the
# commands), DIR standing for that folder.
[[ -n $notices ]] || { fail "no notices given to take the relinking commands from" && finish "$mode"; }
relinking=$(awk '/^Relinking\./ { found = 1 } /^====/ { found = 0 } found && /^    / { sub(/^    /, ""); print }' "$notices")
read -ra files <<<"$(head -n 1 <<<"$relinking")"
commands=$(tail -n +2 <<<"$relinking")
changed=/root/changed-c-library
echo "== the notices' relinking against ${files[*]}, copied into $changed"
if ((${#files[@]} == 0)) || [[ -z $commands ]]; then
    fail "the notices name the C library's files and give relinking commands"
    finish "$mode"
fi
mkdir -p "$root/root/relink" "$root$changed"
cp "$archive" "$root/root/relink/"
for file in "${files[@]}"; do
    # shellcheck disable=SC2016 # the system's shell expands it
    printf 'cp "$(c++ -print-file-name=%s)" %s/\n' "$file" "$changed"
done >"$work/copies"
in_system / "$(cat "$work/copies")" >"$work/copies.log" 2>&1 ||
    { cat "$work/copies.log" && fail "the C library's files are not where c++ looks" && finish "$mode"; }
if run relink /root/relink "${commands//DIR/$changed}"; then
    pass "the notices' relinking commands built the program"
else
    fail "the notices' relinking commands failed (their end above)"
fi
relinked=$root/root/relink/$name/build/release
# What the system wrote outlives it in its upper folder, for a look.
kept=$work/system/upper/root/relink/$name/build/release
for file in "${files[@]}"; do
    if grep -qF "$changed/$file" "$relinked/greeting.map" 2>/dev/null; then
        pass "the relinked program took $file from $changed"
    else
        fail "the relinked program took $file elsewhere, or has no map (its map: $kept/greeting.map)"
    fi
done
check_greets "the relinked program writes what greeting writes and exits 0" \
    "$expected" "$work" chroot "$root" "/root/relink/$name/build/release/greeting"
finish "README's source release build and the notices' relinking in a clean Debian 12 system"
