#!/usr/bin/env bash
# Builds the manager and takes pictures of its windows under Xvfb with the
# openbox window manager (no desktop needed): the main window without a
# configuration, with one loaded but not started, and with a running one, its View and Language menus open,
# the tray menu, the progress dialog and the customisation sheet, then the
# dialogs (scripts/dialog_screenshots.sh), each in Chinese and in English.
# The running English window becomes the README's picture
# (docs/main-window.png). Prints the folder of the PNG files (inside the
# build folder).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$("$top/scripts/build.sh" "${1:-normal}")
out="$dir/screenshots"
machine=$(mktemp -d)
trap 'rm -rf "$machine"' EXIT
LORVIK_MACHINE_DIR="$machine" xvfb-run -a -s "-screen 0 1280x1024x24" \
  sh -c 'openbox --sm-disable & sleep 1; "$0" "$1"; status=$?; kill $!; exit $status' \
  "$dir/bin/lorvik_screenshots" "$out" >&2
cp "$out/main-running-en.png" "$top/docs/main-window.png"
"$top/scripts/dialog_screenshots.sh" "$dir" >&2
echo "$out"
