#!/usr/bin/env bash
# The headless manager started on a full disk names the disk (on standard
# error and in its log) instead of only the ports that could not be made.
# The full disk is a small tmpfs, mounted in a mount namespace of the test's
# own: that needs root (as CI runs); elsewhere the test is skipped.
# Usage: full_disk_test.sh <program folder>
set -euo pipefail
bin=$1
# The log line looked for is the Chinese one (not installed here, the
# locale is only read by the manager: the shell's warning is dropped).
unset LC_ALL
{ export LC_MESSAGES=zh_CN.UTF-8; } 2>/dev/null
if [[ ${LORVIK_FULL_DISK_INNER:-} != 1 ]]; then
  if [[ $(id -u) -ne 0 ]] || ! unshare -m true 2>/dev/null; then
    echo "SKIPPED: a full disk is made with a tmpfs in a mount namespace, which needs root"
    exit 0
  fi
  exec env LORVIK_FULL_DISK_INNER=1 unshare -m --propagation private "$0" "$@"
fi
work=$(mktemp -d)
# The machine server may still linger there: the mount goes lazily.
trap 'umount -l "$work/machine" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; cat "$work/out" "$work/err" >&2 || true; exit 1; }
mkdir -m 700 "$work/machine"
mount -t tmpfs -o size=256k,mode=700 tmpfs "$work/machine"
dd if=/dev/zero of="$work/machine/fill" bs=4k 2>/dev/null || true
status=0
LORVIK_MACHINE_DIR=$work/machine "$bin/Lorvik" --headless "$bin/demo.lorvk" \
  > "$work/out" 2> "$work/err" || status=$?
[[ $status -eq 3 ]] || fail "exit status $status, not 3 (machine folder unusable)"
grep -Fq "Lorvik: the machine folder $work/machine cannot be used: its disk is full" "$work/err" ||
  fail "the full disk is not named on standard error"
grep -Fq "机器文件夹 $work/machine 不可用：磁盘已满" "$work/out" || fail "the full disk is not in the log"
echo "full disk: ok"
