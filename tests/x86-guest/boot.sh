#!/usr/bin/env bash
# Boots the x86 guest once to run one job, and waits for it to power off.
#   boot.sh IMAGE_DIR JOB_DIR DEADLINE_SECONDS snapshot|persist
# JOB_DIR is shared with the guest (9p tag "job"); its job.sh runs there as
# root, and the guest's init leaves the job's exit status in JOB_DIR/status.
# "snapshot" keeps the image untouched (writes go to a throw-away overlay);
# "persist" writes to it, which only the image build does.
# Exit 0 once the guest has reported a status and powered itself off;
# otherwise an environment failure, with the end of the guest's console.
# The guest dies with the run: qemu stays in the caller's process group (a
# Ctrl+C reaches it) and is killed when this script dies; whoever starts
# this script starts it the same way (setpriv --pdeathsig), so that it dies
# with them.
set -euo pipefail
image=$1 job=$2 deadline=$3 mode=$4

case $mode in
snapshot) disk_options=snapshot=on ;;
persist) disk_options=cache=writeback ;;
*)
    echo "usage: $0 IMAGE_DIR JOB_DIR DEADLINE_SECONDS snapshot|persist" >&2
    exit 2
    ;;
esac

console=$job/console.log
rm -f "$job/status" "$console"
echo "x86 guest: booting $image (deadline ${deadline} s, console in $console)"
started=$SECONDS
set +e
# Software emulation (there is no KVM); "-cpu qemu64", since the guest
# kernel oopses on 32-bit page faults with "-cpu max" under qemu 7.2. One
# emulated processor: a second makes a job faster on an idle machine, but
# slower beside the other legs, whose processes preempt its processors
# (README.md has the figures).
# --foreground keeps timeout, and qemu, in this process group.
setpriv --pdeathsig KILL -- timeout --foreground --kill-after=10 "$deadline" \
    setpriv --pdeathsig KILL -- qemu-system-x86_64 \
    -nodefaults -display none -no-reboot \
    -machine pc -accel tcg -cpu qemu64 -smp 1 -m 2048 \
    -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0 init=/usr/local/sbin/greeting-guest-init panic=-1 loglevel=4" \
    -drive "file=$image/disk.img,format=raw,if=virtio,$disk_options" \
    -virtfs "local,path=$job,mount_tag=job,security_model=none,id=job" \
    -serial "file:$console" -monitor none </dev/null
qemu_status=$?
set -e
elapsed=$((SECONDS - started))

# A guest that powered itself off ends qemu with status 0, after its init
# made the disk consistent; only then are the job's status and the disk
# (in persist mode) to be trusted.
if [[ -f $job/status ]] && ((qemu_status == 0)); then
    echo "x86 guest: job done, guest off after ${elapsed} s"
    exit 0
fi
if ((qemu_status == 124 || qemu_status == 137)); then
    echo "x86 guest: ENVIRONMENT FAILURE: the guest was still running at its ${deadline} s deadline and was stopped"
elif [[ -f $job/status ]]; then
    echo "x86 guest: ENVIRONMENT FAILURE: the job reported, but qemu ended with status $qemu_status after ${elapsed} s instead of the guest powering off"
else
    echo "x86 guest: ENVIRONMENT FAILURE: the guest stopped after ${elapsed} s (qemu status $qemu_status) without reporting the job's status"
fi
echo "---- last 40 lines of the guest's console ($console)"
tail -n 40 "$console" 2>/dev/null || echo "(no console output)"
echo "----"
exit 3
