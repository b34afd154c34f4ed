#!/bin/bash
# The first program of the user-mode kernel that run_in_kernel.sh boots: it
# sets up a small system on the host's read-only root (proc, sys, devices,
# pseudo-terminals, a tmpfs for its temporary files, the host's /tmp and the
# host folders shared writable at their own paths), loads the CAN modules, makes the asked vcan interfaces, runs the
# command in the host's environment and leaves its output and exit status in
# the work folder (lvwork, from the kernel's command line) before powering
# off. The kernel's own exit status says nothing, so everything comes back
# through that folder.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
work=${lvwork:?}
finish() {
  sync
  poweroff -f
}
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
ln -sf /proc/self/fd /dev/fd
ln -sf /proc/self/fd/0 /dev/stdin
ln -sf /proc/self/fd/1 /dev/stdout
ln -sf /proc/self/fd/2 /dev/stderr
mkdir -p /dev/pts /dev/shm
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts /dev/pts
ln -sf pts/ptmx /dev/ptmx
mount -t tmpfs -o mode=1777 shm /dev/shm
mkdir -m 1777 /dev/shm/tmp
# The host's /tmp is shared writable (checkouts and build folders often live
# there); the guest's own temporary files, the machine folders with their
# sockets among them, go to a tmpfs of its own (TMPDIR, below).
mount -t hostfs -o /tmp none /tmp
for shared in ${lvshares//:/ }; do
  mount -t hostfs -o "$shared" none "$shared"
done
ip link set up lo
# vcan hands every frame to the backlog of the guest's only processor; the
# default of 1,000 frames drops some when a test floods an interface faster
# than a real bus carries while the processor is busy elsewhere.
sysctl -q -w net.core.netdev_max_backlog=20000

log=$work/output
modules=/usr/lib/uml/modules/$(uname -r)/kernel
for module in net/can/can net/can/can-raw net/can/can-bcm net/can/can-gw \
              drivers/net/can/dev/can-dev drivers/net/can/vcan drivers/net/can/slcan/slcan; do
  if ! insmod "$modules/$module.ko" 2>>"$log"; then
    echo "kernel runner: cannot load the module $module" >>"$log"
    echo 1 >"$work/status"
    finish
  fi
done
for name in ${lvvcan//:/ }; do
  ip link add dev "$name" type vcan && ip link set up "$name" || {
    echo "kernel runner: cannot make the vcan interface $name" >>"$log"
    echo 1 >"$work/status"
    finish
  }
done

# The host's environment, then what differs inside: the guest's own
# temporary folder, a writable home, and glibc kept off AVX-512, whose upper registers the kernel
# does not keep per task on hosts with a larger XSAVE area.
. "$work/environment"
export TMPDIR=/dev/shm/tmp HOME=/dev/shm/home GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX512VL,-AVX512F
mkdir -p "$HOME"
cd "$(cat "$work/directory")" || { echo 1 >"$work/status"; finish; }
bash "$work/command" >>"$log" 2>&1
echo $? >"$work/status"
finish
