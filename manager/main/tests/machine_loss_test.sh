#!/usr/bin/env bash
# The headless manager when its machine server is killed (kill -9): it says
# so at once, restarts its service on a new machine by itself and says so,
# and the ports work again through their links: COM6's echo channel
# answers pyserial before and after.
# Usage: machine_loss_test.sh <program folder> <pyserial client>
set -euo pipefail
bin=$1
client=$2
export LORVIK_MACHINE_DIR=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill -TERM "$pid" 2>/dev/null; rm -rf "$LORVIK_MACHINE_DIR"' EXIT
work=$LORVIK_MACHINE_DIR
fail() { echo "FAIL: $*" >&2; echo "--- output:" >&2; cat "$work/out" >&2 || true; exit 1; }

# Reads lines of the running copy into $work/out until one matches $1,
# for at most $2 seconds.
read_until() {
  local line
  while IFS= read -r -t "${2:-60}" line <&3; do
    printf '%s\n' "$line" >> "$work/out"
    [[ $line == *"$1"* ]] && return 0
  done
  fail "no line with '$1' within ${2:-60} s"
}

echoes() {
  for _ in $(seq 100); do [[ -L $work/dev/COM6 ]] && break; sleep 0.1; done
  /usr/bin/python3 "$client" echo "$work/dev/COM6" 115200 256 > "$work/echo" 2>&1 ||
    { cat "$work/echo" >&2; return 1; }
}

printf '[rfc2217]\nPortBase=0\n[socketcand]\nPort=0\n' > "$work/gateways.ini"
mkfifo "$work/fifo"
"$bin/Lorvik" --headless "$bin/demo.lorvk" > "$work/fifo" 2> "$work/err" &
pid=$!
exec 3< "$work/fifo"
read_until "服务启动成功"
read_until "SLCAN"
echoes || fail "COM6 does not echo before the kill"

server=$(head -n1 "$work/machine.lock")
[[ -n $server ]] || fail "no machine server"
kill -KILL "$server"
read_until "机器已丢失" 5
read_until "服务在新的机器上重启" 20
grep -Eq '^[0-9:]{8} 服务在新的机器上重启成功$' "$work/out" || fail "the restart failed"
now=$(head -n1 "$work/machine.lock")
[[ -n $now && $now != "$server" ]] || fail "no new machine server"
echoes || fail "COM6 does not echo after the restart"

kill -TERM "$pid"
while IFS= read -r -t 60 line <&3; do printf '%s\n' "$line" >> "$work/out"; done
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq 0 ]] || fail "exit status $status"
echo "machine loss: ok"
