#!/usr/bin/env bash
# Boots the x86 guest once to run one job, and waits for it to power off.
#   boot.sh IMAGE_DIR JOB_DIR DEADLINE_SECONDS snapshot|persist
# JOB_DIR is shared with the guest (9p tag "job"); its job.sh runs there as
# root, and the guest's init leaves the job's exit status in JOB_DIR/status.
# "snapshot" keeps the image untouched (writes go to a throw-away overlay);
# "persist" writes to it, which only the image build does.
# Exit 0 once the guest has reported a status; otherwise an environment
# failure, with the end of the guest's console.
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
# kernel oopses on 32-bit page faults with "-cpu max" under qemu 7.2.
timeout --kill-after=10 "$deadline" qemu-system-x86_64 \
    -nodefaults -display none -no-reboot \
    -machine pc -accel tcg -cpu qemu64 -smp 2 -m 2048 \
    -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0 init=/usr/local/sbin/greeting-guest-init panic=-1 loglevel=4" \
    -drive "file=$image/disk.img,format=raw,if=virtio,$disk_options" \
    -virtfs "local,path=$job,mount_tag=job,security_model=none,id=job" \
    -serial "file:$console" -monitor none </dev/null
qemu_status=$?
set -e
elapsed=$((SECONDS - started))

if [[ -f $job/status ]]; then
    echo "x86 guest: job done, guest off after ${elapsed} s"
    exit 0
fi
if ((qemu_status == 124 || qemu_status == 137)); then
    echo "x86 guest: ENVIRONMENT FAILURE: the guest was still running at its ${deadline} s deadline and was stopped"
else
    echo "x86 guest: ENVIRONMENT FAILURE: the guest stopped after ${elapsed} s (qemu status $qemu_status) without reporting the job's status"
fi
echo "---- last 40 lines of the guest's console ($console)"
tail -n 40 "$console" 2>/dev/null || echo "(no console output)"
echo "----"
exit 3
