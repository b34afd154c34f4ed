#!/bin/bash
# Runs a test program where the kernel has a CAN stack, and exits with its
# status. Where this host's kernel has CAN sockets and we may make
# interfaces, the program runs here; otherwise it runs inside a user-mode
# Linux kernel (Debian's user-mode-linux) booted on this host's root, with
# the CAN modules loaded. Where neither is possible it fails with the reason:
# these tests never stop running silently.
#
#   run_in_kernel.sh [--preload LIB] [--share DIR]... [--vcan NAME]...
#                    [--memory MB] [--timeout SECONDS] [--each-test] -- PROGRAM ARGS...
#
# --preload   the library that lets the user-mode kernel keep its tasks'
#             processor state on this host (xstate_ptrace.c)
# --share     a host folder the program writes into (the build folder); it is
#             shared writable at its own path, as the host's /tmp is. Everything
#             else of the host is read-only inside; the guest's temporary files
#             (TMPDIR) are its own.
# --vcan      a vcan interface made up before the program starts
# --each-test PROGRAM is a GoogleTest program: each of its test cases runs in
#             a process of its own, as ctest runs them on the host
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
preload="" memory=512 timeout=600 each=0
shares=() vcans=()
while [ $# -gt 0 ]; do
  case "$1" in
    --preload) preload=$2; shift 2 ;;
    --share) shares+=("$2"); shift 2 ;;
    --vcan) vcans+=("$2"); shift 2 ;;
    --memory) memory=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --each-test) each=1; shift ;;
    --) shift; break ;;
    *) echo "run_in_kernel.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "run_in_kernel.sh: no program given" >&2; exit 2; }
command=("$@")
if [ "$each" = 1 ]; then command=(bash "$here/run_each_test.sh" "${command[@]}"); fi

fail() {
  echo "kernel runner: $*" >&2
  exit 1
}

host_can_sockets() {
  python3 -c 'import socket; socket.socket(socket.AF_CAN, socket.SOCK_RAW, socket.CAN_RAW)' 2>/dev/null
}

# Makes the interfaces here; false if this host does not let us.
make_host_interfaces() {
  local name
  for name in "${vcans[@]}"; do
    ip link del "$name" 2>/dev/null
    ip link add dev "$name" type vcan 2>/dev/null && ip link set up "$name" || return 1
  done
}

remove_host_interfaces() {
  local name
  for name in "${vcans[@]}"; do ip link del "$name" 2>/dev/null; done
}

if host_can_sockets && make_host_interfaces; then
  "${command[@]}"
  status=$?
  remove_host_interfaces
  exit $status
fi

uml=$(command -v linux.uml) ||
  fail "this kernel has no CAN sockets and the user-mode Linux kernel is missing (Debian package user-mode-linux)"
[ -n "$preload" ] && [ -r "$preload" ] || fail "the ptrace preload library is missing: '$preload'"
work=$(mktemp -d "${TMPDIR:-/tmp}/lorvik-kernel-XXXXXX") || fail "cannot make a work folder"
trap 'rm -rf "$work"' EXIT
for path in "$work" "${shares[@]}" "${vcans[@]}" "$PWD"; do
  case "$path" in *[[:space:]:]*) fail "'$path' has a space or a colon, which the kernel's command line cannot carry" ;; esac
done

export -p | grep -v -E '^declare -x (PWD|OLDPWD|SHLVL|TMPDIR|HOME|LD_PRELOAD|_)(=|$)' >"$work/environment"
printf '%q ' "${command[@]}" >"$work/command"
pwd >"$work/directory"
: >"$work/output"
share_list=$(IFS=:; echo "$work${shares[*]:+:${shares[*]}}")
vcan_list=$(IFS=:; echo "${vcans[*]}")

timeout -k 10 "$timeout" env LD_PRELOAD="$preload" "$uml" \
  rootfstype=hostfs rootflags=/ ro init="$here/kernel_init.sh" mem="${memory}M" \
  con=null con0=fd:0,fd:1 uml_dir="$work" \
  lvwork="$work" lvshares="$share_list" ${vcan_list:+lvvcan="$vcan_list"} \
  </dev/null >"$work/boot.log" 2>&1
kernel_status=$?

cat "$work/output"
if [ ! -s "$work/status" ]; then
  echo "kernel runner: the user-mode kernel ended before the program did (exit $kernel_status); its last lines:" >&2
  tail -n 20 "$work/boot.log" >&2
  exit 1
fi
exit "$(cat "$work/status")"
