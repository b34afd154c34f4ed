#!/usr/bin/env bash
# Configures and builds one kind of build outside the source tree and prints
# its folder. Kinds: normal (default), asan (address+undefined), tsan (thread).
# LORVIK_BUILD_ROOT moves the build folders; LORVIK_WERROR=ON makes warnings errors.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-normal}
case "$kind" in
  normal) sanitize="" ;;
  asan) sanitize="address" ;;
  tsan) sanitize="thread" ;;
  *) echo "unknown build kind: $kind (normal, asan, tsan)" >&2; exit 2 ;;
esac
root=${LORVIK_BUILD_ROOT:-${TMPDIR:-/tmp}/lorvik-build}
dir="$root/$kind"
cmake -S "$top" -B "$dir" -G Ninja -DLORVIK_SANITIZE="$sanitize" \
  -DLORVIK_WERROR="${LORVIK_WERROR:-OFF}" >&2
cmake --build "$dir" --parallel "$(nproc)" >&2
echo "$dir"
