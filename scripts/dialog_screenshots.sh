#!/usr/bin/env bash
# Screenshots of the manager's dialogs (configuration dialog with rows and
# with the network converter type, settings dialog, about box) in Chinese
# and English, taken under Xvfb into <build>/screenshots. Needs a normal
# build; builds it when no build folder is given.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$("$top/scripts/build.sh" normal)}
out="$build/screenshots"
mkdir -p "$out"
LORVIK_MACHINE_DIR=$(mktemp -d) xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/bin/lorvik_dialog_shots" "$out"
