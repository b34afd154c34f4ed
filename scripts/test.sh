#!/usr/bin/env bash
# Builds one kind of build (see build.sh) and runs every test in it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$("$top/scripts/build.sh" "${1:-normal}")
ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 300
