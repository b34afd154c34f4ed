#!/usr/bin/env bash
# Sets up the machine (missing Debian packages), builds, and runs the main job.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"
dir=$("$top/scripts/build.sh" normal)
echo "Built into $dir/bin:"
ls "$dir/bin"
echo "No main job exists yet: the system's programs are still being built."
