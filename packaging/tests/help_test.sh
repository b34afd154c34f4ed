#!/usr/bin/env bash
# Every command's --help names the options of its manual page and no
# other, and --version and the page give the package's version.
# Usage: help_test.sh <program folder> <manual pages folder> <version>
set -euo pipefail
bin=$1 man=$2 version=$3
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# The long options a text names, sorted, one a line.
options() { grep -o -- '--[a-z][a-z-]*' | sort -u; }

for pair in lorvik:Lorvik lvmachine:lvmachine portsweep:portsweep \
    lorvik-socketcand:lorvik-socketcand; do
  command=${pair%%:*} program=${pair#*:}
  page=$man/$command.1
  from_page=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | sed 's/\\-/-/g' | options)
  from_help=$("$bin/$program" --help | options)
  [[ $from_page == "$from_help" ]] ||
    fail "$command: --help names $(echo $from_help), its page $(echo $from_page)"
  [[ $("$bin/$program" --version) == "$command (Lorvik) $version" ]] ||
    fail "$command --version says $("$bin/$program" --version)"
  grep -q "^\.TH .* \"Lorvik $version\"" "$page" || fail "$command: page not of $version"
done
[[ $status -eq 0 ]] && echo "help and manual pages: ok"
exit $status
