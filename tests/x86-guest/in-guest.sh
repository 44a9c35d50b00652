#!/usr/bin/env bash
# The guest's side of guest.sh, as root in the guest.
#   in-guest.sh [start]   (the guest's init runs it as /mnt/host/start.sh)
#       reads the host's settings (prefix, patience, guest_dir, shared),
#       brings up the prefix's Wine runtime on a virtual display, warms Wine
#       up, mounts the shared folder, then serves OpenSSH on the emulated
#       network card with the keys the host left, and says it is ready
#       (/mnt/host/ready). It runs until the host stops the guest; it ends
#       only if something could not be set up, as start.log says.
#   in-guest.sh run COMMAND [ARG...]
#       what each test's session runs: COMMAND with the prefix's environment,
#       in a process group of its own, which goes when COMMAND ends or the
#       session's input does (the host's side ended).
set -uo pipefail

case ${1:-start} in
start)
    host=/mnt/host
    exec >"$host/start.log" 2>&1
    # shellcheck disable=SC1091 # written by guest.sh up
    source "$host/settings"
    : "${prefix:?}" "${patience:?}" "${guest_dir:?}" "${shared:?}"
    started=$SECONDS
    # Local copies: the share is the host's, and goes with it.
    mkdir -p "$guest_dir" && cp -r "$host"/{prefix.sh,wine-runtime,lib} "$guest_dir/" &&
        cp "$host/start.sh" "$guest_dir/in-guest.sh" && chmod 755 "$guest_dir/in-guest.sh" ||
        exit 1
    printf '%s\n' "prefix=$prefix" "patience=$patience" "guest_dir=$guest_dir" \
        >"$guest_dir/settings"
    # shellcheck source=tests/x86-guest/prefix.sh
    source "$guest_dir/prefix.sh"
    use_prefix "$prefix" || exit 1
    echo "guest: kernel $(uname -r), $("$wine" --version), prefix $prefix"
    # A prefix that is not what it claims stops here.
    show_prefix || exit 1
    # The two loaders under fixed names, for the tests' commands: the 32-bit
    # one, which runs the program, and the prefix's own, for Windows' own
    # programs (start, cmd, msiexec).
    printf '#!/bin/sh\nexec %s "$@"\n' "$wine" >"$guest_dir/wine"
    printf '#!/bin/sh\nexec %s "$@"\n' "$prefix_wine" >"$guest_dir/prefix-wine"
    chmod 755 "$guest_dir/wine" "$guest_dir/prefix-wine"

    export GREETING_PATIENCE_SECONDS=$patience
    bash "$guest_dir/wine-runtime/wine-runtime.sh" up "$guest_dir/runtime" "$prefix_wine" --display ||
        exit 1
    DISPLAY=$(cat "$guest_dir/runtime/display") && export DISPLAY
    # Wine's first program after a boot starts its services and reads its
    # DLLs from disk; under emulation that takes longer than a case's
    # patience. The runtime opened the prefix's loader's first console
    # window; the 32-bit loader's first program is started here.
    warm=$SECONDS
    timeout 600 setarch -R "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1
    echo "guest: the 32-bit loader's first program ran in $((SECONDS - warm)) s"

    mkdir -p "$shared" &&
        mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 shared "$shared" || exit 1

    # The network card, as QEMU's user network expects it, and OpenSSH with
    # this boot's keys only.
    modprobe virtio_net && ip link set lo up && ip link set eth0 up &&
        ip addr add 10.0.2.15/24 dev eth0 || exit 1
    ssh=$guest_dir/ssh
    mkdir -p "$ssh" /run/sshd && chmod 700 "$ssh" &&
        install -m 600 "$host/host_key" "$ssh/host_key" &&
        install -m 600 "$host/authorized_keys" "$ssh/authorized_keys" || exit 1
    cat >"$ssh/sshd_config" <<EOF
Port 22
HostKey $ssh/host_key
AuthorizedKeysFile $ssh/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
UseDNS no
MaxSessions 32
PidFile /run/sshd.pid
EOF
    /usr/sbin/sshd -D -e -f "$ssh/sshd_config" 2>>"$guest_dir/sshd.log" &
    sshd=$!
    for _ in $(seq 100); do
        ss -Hltn 'sport = :22' | grep -q . && break
        sleep 0.2
    done
    if ! kill -0 "$sshd" 2>/dev/null; then
        echo "guest: sshd did not start:"
        cat "$guest_dir/sshd.log"
        exit 1
    fi
    echo "guest: ready after $((SECONDS - started)) s"
    touch "$host/ready"
    wait "$sshd"
    echo "guest: sshd ended with status $?"
    exit 1
    ;;

run)
    (($# >= 2)) || {
        echo "usage: $0 run COMMAND [ARG...]" >&2
        exit 2
    }
    guest_dir=$(cd "$(dirname "$0")" && pwd)
    # The prefix's environment, from what start left there.
    prefix='' patience=''
    # shellcheck disable=SC1091 # written by start
    source "$guest_dir/settings"
    # shellcheck source=tests/x86-guest/prefix.sh
    source "$guest_dir/prefix.sh"
    use_prefix "$prefix" || exit 1
    DISPLAY=$(cat "$guest_dir/runtime/display") && export DISPLAY || exit 1
    export GREETING_PATIENCE_SECONDS=$patience
    cd /tmp || exit 1
    # The session's input, kept: nothing is ever written to it, and it ends
    # when the host's side does.
    exec 3<&0
    setsid "${@:2}" </dev/null 3<&- &
    command=$!
    # shellcheck disable=SC2034 # the line read is never used
    (read -r -u 3 _ || kill -KILL -- "-$command") >/dev/null 2>&1 &
    session=$!
    exec 3<&-
    wait "$command"
    status=$?
    kill "$session" 2>/dev/null
    # What the command left behind in its group goes with it.
    kill -KILL -- "-$command" 2>/dev/null
    exit "$status"
    ;;

*)
    echo "usage: $0 start | run COMMAND [ARG...]" >&2
    exit 2
    ;;
esac
