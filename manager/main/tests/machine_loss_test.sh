#!/usr/bin/env bash
# The headless manager when its machine server is killed (kill -9): it says
# so at once, restarts its service on a new machine by itself and says so,
# and the ports work again through their links: COM6's echo channel
# answers pyserial before and after.
# Usage: machine_loss_test.sh <program folder> <pyserial client>
set -euo pipefail
bin=$1
client=$2
source "$(dirname "$0")/headless_support.sh"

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

stop_copy
echo "machine loss: ok"
