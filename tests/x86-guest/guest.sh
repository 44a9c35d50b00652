#!/usr/bin/env bash
# The emulated x86 PC as a launcher, as wine64 or qemu-user are for the
# other legs: a CTest fixture boots one guest per Wine prefix and leaves it
# running, each test runs its command in it over OpenSSH, and the fixture's
# cleanup stops it.
#   guest.sh up STATE PREFIX PATIENCE GUEST_DIR FILES SHARED
#       boots the guest from the cached image (image.sh) for PREFIX (win32
#       or wow64, see prefix.sh), waits until in-guest.sh has the prefix's
#       Wine runtime up and serves OpenSSH, then copies each file FILES
#       lists (one absolute path a line) to the same path in the guest.
#       SHARED, a folder of this machine, is the same folder in the guest:
#       what a test writes there (results, screenshots) is seen here.
#       GUEST_DIR is where the guest keeps its runtime and the two loaders
#       (GUEST_DIR/wine, GUEST_DIR/prefix-wine; prefix.sh says which).
#   guest.sh run STATE COMMAND [ARG...]
#       runs COMMAND in the guest, with the prefix's environment, and gives
#       back its output and exit status. When this ends (the test ended, or
#       CTest stopped or killed it), so does COMMAND with all it started.
#   guest.sh down STATE
#       stops the prefix's Wine runtime in the guest, which fails if its
#       desktop did not last the whole run (wine-runtime.sh down), then the
#       guest, and removes its keys and its port from STATE.
#   guest.sh boot IMAGE HOST_DIR DEADLINE
#       (image.sh) boots the image itself, writable, with HOST_DIR as the
#       guest's start.sh and its status, and waits for it to power off.
# STATE is a folder of this machine that up fills: the guest's keys (keys/,
# and their copies in host/, the guest's start), its port (ssh_config) and
# its logs (console.log, watcher.log, host/start.log). Down removes the
# keys and the port, which serve no other boot, and keeps the logs, which
# say what the guest did once it is gone. Nothing outlives the run that
# brought it up: a watcher stops the guest once the process that ran "up"
# (CTest) is gone, however it ended, and removes the keys too.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/lib/processes.sh
source "$here/../lib/processes.sh"
action=${1:-}
state=${2:-}

say() { echo "x86 guest: $*"; }

usage() {
    sed -n '/^#   guest.sh/p' "$0" >&2
    exit 2
}

# The machine, the same for every boot: software emulation (there is no
# KVM), "-cpu qemu64", since the guest kernel oopses on 32-bit page faults
# with "-cpu max" under qemu 7.2, and one processor: a second makes the
# guest faster on an idle machine, but slower beside the other legs, whose
# processes preempt its processors (README.md has the figures). HOST_DIR is
# the guest's 9p "host" folder, whose start.sh its init runs.
#   machine IMAGE HOST_DIR CONSOLE DISK_OPTIONS [QEMU OPTION...]
machine() {
    local image=$1 host=$2 console=$3 disk=$4
    shift 4
    qemu=(qemu-system-x86_64
        -nodefaults -display none -no-reboot
        -machine pc -accel tcg -cpu qemu64 -smp 1 -m 2048
        -kernel "$image/vmlinuz" -initrd "$image/initrd.img"
        -append "root=/dev/vda rw console=ttyS0 init=/usr/local/sbin/greeting-guest-init panic=-1 loglevel=4"
        -drive "file=$image/disk.img,format=raw,if=virtio,$disk"
        -virtfs "local,path=$host,mount_tag=host,security_model=none,id=host"
        -serial "file:$console" -monitor none "$@")
}

console_tail() {
    echo "---- last 40 lines of the guest's console ($1)"
    tail -n 40 "$1" 2>/dev/null || echo "(no console output)"
    echo "----"
}

# The guest's process, if it still runs.
qemu_running() {
    local pid
    [[ -f $state/qemu.pid ]] || return 1
    read -r pid <"$state/qemu.pid"
    [[ $(started_at "$pid") == "$(cat "$state/qemu.started" 2>/dev/null)" ]]
}

stop() {
    local pid
    if [[ -f $state/watcher.pid ]]; then
        read -r pid <"$state/watcher.pid"
        if [[ $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") == *"guest.sh watch $state "* ]]; then
            kill "$pid" 2>/dev/null
            timeout 30 tail --pid="$pid" -f /dev/null
        fi
    fi
    # The watcher takes the guest with it; this is for a watcher that was
    # killed outright.
    if qemu_running; then
        read -r pid <"$state/qemu.pid"
        kill -KILL "$pid" 2>/dev/null
        timeout 30 tail --pid="$pid" -f /dev/null
    fi
    rm -f "$state/watcher.pid" "$state/qemu.pid" "$state/qemu.started" "$state/ssh.sock"
}

# The keys of a guest that is stopped, the port it served on, and its word
# that it was ready.
forget() {
    rm -rf "$state/keys" "$state/host/host_key" "$state/host/authorized_keys" "$state/ssh_config" \
        "$state/host/ready"
}

case $action in
boot)
    (($# == 4)) || usage
    image=$2 host=$3 deadline=$4
    console=$host/console.log
    rm -f "$host/status" "$console"
    say "booting $image (deadline ${deadline} s, console in $console)"
    started=$SECONDS
    machine "$image" "$host" "$console" cache=writeback
    # --foreground keeps timeout, and qemu, in this process group: a
    # Ctrl+C reaches it.
    setpriv --pdeathsig KILL -- timeout --foreground --kill-after=10 "$deadline" \
        setpriv --pdeathsig KILL -- "${qemu[@]}" </dev/null
    qemu_status=$?
    # Only a guest that powered itself off (qemu's status 0) made its disk
    # consistent.
    if [[ -f $host/status ]] && ((qemu_status == 0)); then
        say "powered off after $((SECONDS - started)) s"
        exit 0
    fi
    say "ENVIRONMENT FAILURE: qemu ended with status $qemu_status after $((SECONDS - started)) s" \
        "($([[ -f $host/status ]] && echo "start.sh ended" || echo "start.sh never ended"))"
    console_tail "$console"
    exit 3
    ;;

up)
    (($# == 7)) || usage
    prefix=$3 patience=$4 guest_dir=$5 files=$6 shared=$7
    image=$(bash "$here/image.sh" --path)
    if [[ ! -f $image/ready ]]; then
        say "ENVIRONMENT FAILURE: no guest image at $image"
        say "build it with: bash tests/x86-guest/image.sh (as root), or run the x86_guest.image test"
        exit 1
    fi
    # Whatever an earlier run left goes first; then any step that fails
    # stops here.
    stop
    set -e
    mkdir -p "$state" "$shared"
    rm -rf "$state/host" "$state/keys"
    mkdir -p "$state/host/wine-runtime" "$state/host/lib" "$state/keys"
    chmod 700 "$state/keys"
    cp "$here/in-guest.sh" "$state/host/start.sh"
    cp "$here/prefix.sh" "$state/host/"
    cp "$here/../wine-runtime/wine-runtime.sh" "$state/host/wine-runtime/"
    cp "$here/../lib/processes.sh" "$state/host/lib/"
    printf '%s\n' "prefix=$prefix" "patience=$patience" "guest_dir=$guest_dir" \
        "shared=$shared" >"$state/host/settings"
    # Keys of this boot alone: the guest's host key, known here under its
    # alias, and the key this machine logs in with.
    ssh-keygen -q -t ed25519 -N '' -C greeting-guest -f "$state/keys/host"
    ssh-keygen -q -t ed25519 -N '' -C greeting-tests -f "$state/keys/client"
    cp "$state/keys/host" "$state/host/host_key"
    cp "$state/keys/client.pub" "$state/host/authorized_keys"
    echo "greeting-guest $(cut -d' ' -f1,2 "$state/keys/host.pub")" >"$state/keys/known_hosts"
    port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$state/ssh_config" <<EOF
Host greeting-guest
    HostName 127.0.0.1
    Port $port
    User root
    IdentityFile $state/keys/client
    IdentitiesOnly yes
    UserKnownHostsFile $state/keys/known_hosts
    HostKeyAlias greeting-guest
    StrictHostKeyChecking yes
    BatchMode yes
    ControlMaster no
    ControlPath $state/ssh.sock
    ServerAliveInterval 15
    ServerAliveCountMax 8
    LogLevel ERROR
EOF
    set +e
    # The watcher starts the guest and outlives this script; CTest, which
    # ran it, is the owner whose end stops the guest.
    owner=$PPID
    setsid bash "$here/guest.sh" watch "$state" "$owner" "$(started_at "$owner")" \
        "$image" "$port" "$shared" </dev/null >"$state/watcher.log" 2>&1 &
    echo $! >"$state/watcher.pid"
    trap 'say "interrupted; stopping the guest"; stop; exit 1' INT TERM
    say "booting the $prefix prefix's guest (console in $state/console.log)"
    started=$SECONDS
    limit=${GREETING_GUEST_DEADLINE:-1500}
    deadline=$((SECONDS + limit))
    until [[ -f $state/host/ready ]]; do
        if [[ -f $state/host/status ]] || ! kill -0 "$(cat "$state/watcher.pid")" 2>/dev/null ||
            ((SECONDS > deadline)); then
            if ((SECONDS > deadline)); then
                say "ENVIRONMENT FAILURE: not ready after $limit s"
            else
                say "ENVIRONMENT FAILURE: the guest stopped before it was ready"
            fi
            cat "$state/host/start.log" 2>/dev/null
            cat "$state/watcher.log"
            console_tail "$state/console.log"
            stop
            exit 1
        fi
        sleep 1
    done
    cat "$state/host/start.log"
    # One connection, which every test's session shares.
    if ! ssh -F "$state/ssh_config" -f -N -M greeting-guest; then
        say "ENVIRONMENT FAILURE: no OpenSSH connection to the guest on port $port"
        stop
        exit 1
    fi
    copied=()
    while read -r file; do
        if [[ -n $file ]]; then
            copied+=("${file#/}")
        fi
    done <"$files"
    if ((${#copied[@]})) && ! tar -C / -chf - "${copied[@]}" |
        ssh -F "$state/ssh_config" greeting-guest tar -C / -xf -; then
        say "ENVIRONMENT FAILURE: the tests' files could not be copied into the guest"
        stop
        exit 1
    fi
    trap - INT TERM
    say "ready after $((SECONDS - started)) s, with ${#copied[@]} file(s); stopped when" \
        "process $owner ($(cat "/proc/$owner/comm" 2>/dev/null)) ends"
    ;;

run)
    (($# >= 3)) || usage
    guest_dir=$(sed -n 's/^guest_dir=//p' "$state/host/settings" 2>/dev/null)
    if [[ -z $guest_dir ]] || ! qemu_running; then
        say "ENVIRONMENT FAILURE: no guest is up in $state (its fixture's \"up\" test brings it up)"
        exit 1
    fi
    # GoogleTest's sharding reaches the runner there too.
    forwarded=()
    for name in "${!GTEST_@}"; do
        forwarded+=("$name=${!name}")
    done
    # Quoted once, here, for the guest's shell. The session's input stays
    # open until this process (ssh, once it execs) ends: then in-guest.sh
    # reads its end and stops the command.
    exec ssh -F "$state/ssh_config" -T greeting-guest \
        "$guest_dir/in-guest.sh run env $(printf '%q ' "${forwarded[@]}" "${@:3}")" < <(exec tail --pid=$$ -f /dev/null)
    ;;

down)
    (($# == 2)) || usage
    status=0
    guest_dir=$(sed -n 's/^guest_dir=//p' "$state/host/settings" 2>/dev/null)
    if ! qemu_running; then
        say "no guest was running"
    elif ! timeout 80 ssh -F "$state/ssh_config" -T greeting-guest \
        "$guest_dir/in-guest.sh run $(printf '%q ' bash "$guest_dir/wine-runtime/wine-runtime.sh" \
            down "$guest_dir/runtime" "$guest_dir/prefix-wine")" < <(exec tail --pid=$$ -f /dev/null); then
        say "the prefix's Wine runtime did not stop cleanly"
        status=1
    fi
    ssh -F "$state/ssh_config" -O exit greeting-guest 2>/dev/null
    stop
    forget
    say "stopped; its keys and port removed from $state"
    exit "$status"
    ;;

watch)
    # Internal: starts the guest, then stops it once the owner (pid and
    # start time) is gone.
    owner=$3 owner_start=$4 image=$5 port=$6 shared=$7
    # restrict=on: the guest reaches nothing but the forwarded port.
    machine "$image" "$state/host" "$state/console.log" snapshot=on \
        -netdev "user,id=net,restrict=on,hostfwd=tcp:127.0.0.1:$port-:22" \
        -device virtio-net-pci,netdev=net \
        -virtfs "local,path=$shared,mount_tag=shared,security_model=none,id=shared"
    setpriv --pdeathsig KILL -- "${qemu[@]}" </dev/null &
    qemu_pid=$!
    started_at "$qemu_pid" >"$state/qemu.started"
    echo "$qemu_pid" >"$state/qemu.pid"
    trap 'kill -KILL "$qemu_pid" 2>/dev/null; exit 0' TERM INT
    while [[ $(started_at "$owner") == "$owner_start" ]] && kill -0 "$qemu_pid" 2>/dev/null; do
        sleep 1
    done
    if kill -0 "$qemu_pid" 2>/dev/null; then
        say "process $owner is gone; stopping the guest, and removing its keys"
        kill -KILL "$qemu_pid"
        wait "$qemu_pid" 2>/dev/null
        forget
    else
        wait "$qemu_pid"
        say "the guest ended by itself (qemu status $?)"
    fi
    ;;

*) usage ;;
esac
