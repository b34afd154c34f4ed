# Sourced by the headless tests: a fresh machine folder for the copy under
# test, stopped (if still running) and removed at the end, and reading its
# output. Sets LORVIK_MACHINE_DIR and work; the test sets pid to the
# running copy and reads its output on descriptor 3.
export LORVIK_MACHINE_DIR=$(mktemp -d)
# The texts looked for are those a first start on a Chinese system shows.
# (Not installed here, it is only read by the manager: the shell's warning
# about it is dropped.)
unset LC_ALL
{ export LC_MESSAGES=zh_CN.UTF-8; } 2>/dev/null
pid=
# A copy still running when the test ends (it failed midway) is stopped.
trap '[[ -n $pid ]] && kill -TERM "$pid" 2>/dev/null; rm -rf "$LORVIK_MACHINE_DIR"' EXIT
work=$LORVIK_MACHINE_DIR
fail() { echo "FAIL: $*" >&2; echo "--- output:" >&2; cat "$work/out" >&2 || true; exit 1; }

# Reads lines of the running copy into $work/out until one matches $1,
# for at most $2 seconds (60 if not given).
read_until() {
  local line
  while IFS= read -r -t "${2:-60}" line <&3; do
    printf '%s\n' "$line" >> "$work/out"
    [[ $line == *"$1"* ]] && return 0
  done
  fail "no line with '$1' within ${2:-60} s"
}

# Stops the running copy with SIGTERM, reads the rest of its output, and
# fails unless it ended with status 0.
stop_copy() {
  local line status=0
  kill -TERM "$pid"
  while IFS= read -r -t 60 line <&3; do printf '%s\n' "$line" >> "$work/out"; done
  wait "$pid" || status=$?
  pid=
  [[ $status -eq 0 ]] || fail "exit status $status"
}
