#!/usr/bin/env bash
# Sets up the machine (missing Debian packages), builds, and runs the main
# job: the manager Lorvik. With a display it opens the window on the shipped
# demonstration configuration; without one it runs the headless mode on it
# (COM5 on the virtual CAN bus, COM6 on the echo channel, a built-in peer
# writing to both), on a machine of its own, for a few seconds. Arguments
# go to the headless mode (--keep-running, --seconds N).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"
dir=$("$top/scripts/build.sh" normal)
if [[ ! -x "$dir/bin/Lorvik" ]]; then
  echo "run.sh: $dir/bin/Lorvik was not built" >&2
  exit 1
fi
if [[ -n "${DISPLAY:-}" ]]; then
  exec "$dir/bin/Lorvik" "$dir/bin/demo.lorvk"
fi
machine=${LORVIK_MACHINE_DIR:-}
if [[ -z "$machine" ]]; then
  machine=$(mktemp -d)
  trap 'rm -rf "$machine"' EXIT
fi
status=0
LORVIK_MACHINE_DIR="$machine" "$dir/bin/Lorvik" --headless --demo "$@" || status=$?
exit $status
