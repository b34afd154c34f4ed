#!/usr/bin/env bash
# Configures and builds one kind of build outside the source tree and prints
# its folder. Kinds: normal (default), asan (address+undefined), tsan (thread),
# fuzz (clang; fuzz targets as libFuzzer programs, run by hand).
# Each checkout gets its own folder under the build root (named after the
# checkout's path), so two clones never share a CMake cache.
# LORVIK_BUILD_ROOT moves the build folders; LORVIK_WERROR=ON makes warnings errors.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-normal}
case "$kind" in
  normal) sanitize="" ;;
  asan) sanitize="address" ;;
  tsan) sanitize="thread" ;;
  fuzz) sanitize="" ;;
  *) echo "unknown build kind: $kind (normal, asan, tsan, fuzz)" >&2; exit 2 ;;
esac
extra=()
if [ "$kind" = fuzz ]; then
  extra=(-DLORVIK_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
# ccache makes rebuilds of unchanged sources (another checkout, CI after a
# local build) nearly free; paths under the checkout are hashed relatively.
if command -v ccache >/dev/null && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
fi
root=${LORVIK_BUILD_ROOT:-${TMPDIR:-/tmp}/lorvik-build}
checkout="$(basename "$top")-$(printf '%s' "$top" | sha1sum | cut -c1-8)"
dir="$root/$checkout/$kind"
cmake -S "$top" -B "$dir" -G Ninja -DLORVIK_SANITIZE="$sanitize" \
  -DLORVIK_WERROR="${LORVIK_WERROR:-OFF}" "${extra[@]}" >&2
cmake --build "$dir" --parallel "$(nproc)" >&2
echo "$dir"
