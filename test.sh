#!/usr/bin/env bash
# Sets up the machine (missing Debian packages), builds, and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh"
"$top/scripts/test.sh" normal
