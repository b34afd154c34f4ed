#!/bin/bash
# Runs each test case of a GoogleTest program in a process of its own, as
# ctest runs them on the host, and fails if any failed or none ran.
#   run_each_test.sh PROGRAM [GoogleTest options, e.g. --gtest_filter]...
set -uo pipefail
program=$1
shift
listing=$("$program" --gtest_list_tests "$@") || { echo "cannot list the test cases of $program"; exit 1; }
cases=()
while read -r name; do
  [ -n "$name" ] && cases+=("$name")
done <<<"$(awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' <<<"$listing")"
if [ ${#cases[@]} -eq 0 ]; then
  echo "no test cases in $program $*"
  exit 1
fi
failed=()
for name in "${cases[@]}"; do
  "$program" "$@" --gtest_filter="$name" || failed+=("$name")
done
echo "$(( ${#cases[@]} - ${#failed[@]} )) of ${#cases[@]} test cases passed"
for name in "${failed[@]}"; do echo "FAILED: $name"; done
[ ${#failed[@]} -eq 0 ]
