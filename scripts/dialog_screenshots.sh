#!/usr/bin/env bash
# Screenshots of the manager's dialogs (configuration dialog with rows and
# with the network converter type, settings dialog, about box) in Chinese
# and English, taken under Xvfb into <build>/screenshots. Needs a normal
# build (scripts/build.sh normal).
set -euo pipefail
build=${1:-${LORVIK_BUILD_ROOT:-${TMPDIR:-/tmp}/lorvik-build}/normal}
out="$build/screenshots"
mkdir -p "$out"
LORVIK_MACHINE_DIR=$(mktemp -d) xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/bin/lorvik_dialog_shots" "$out"
