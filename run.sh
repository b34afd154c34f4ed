#!/usr/bin/env bash
# Sets up the machine (missing Debian packages), builds, and runs the main
# job: roadshow, from the build's program folder.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"
dir=$("$top/scripts/build.sh" normal)
if [[ ! -x "$dir/bin/roadshow" ]]; then
  echo "run.sh: $dir/bin/roadshow was not built" >&2
  exit 1
fi
exec "$dir/bin/roadshow"
