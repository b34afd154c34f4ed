#!/usr/bin/env bash
# A log the headless mode recorded (--record), played by canplayer onto a
# vcan interface with canplayer's assignment lvplay0=lv1_0_0, reaches the COM
# port mapped to that interface: a program on the port's terminal reads the
# bytes of the log's frames with the port's identifier, in the log's order.
# Usage: canplayer_record_test.sh <program folder>  (the interface lvplay0 exists)
set -euo pipefail
bin=$1
source "$(dirname "$0")/../../manager/main/tests/headless_support.sh"
printf '[rfc2217]\nPortBase=47300\n[socketcand]\nPort=47399\n' > "$work/gateways.ini"

"$bin/Lorvik" --headless --demo --seconds 2 --record "$work/trace.log" > "$work/out" 2> "$work/err" ||
  fail "the recorded demonstration ended with $?"
expected=$(/usr/bin/python3 - "$work/trace.log" <<'PY'
import sys
data = b""
for line in open(sys.argv[1]):
    fields = line.split()
    if len(fields) >= 3 and fields[1] == "lv1_0_0" and fields[2].startswith("005#"):
        data += bytes.fromhex(fields[2][4:])
print(data.hex())
PY
)
[[ -n $expected ]] || fail "the recording holds no frame of COM5"

printf '[NetCfg]\nCANBaud=20\nCANSendCount=16\nCANSendInterval=1\nVComSendCount=2\n[DevConfig]\nConfig0=5|64|0|0|played (Network interface:lvplay0)\nCount=1\n[ComCfg]\nInstall=20\n' \
  > "$work/play.lorvk"
mkfifo "$work/fifo"
"$bin/Lorvik" --headless "$work/play.lorvk" > "$work/fifo" 2> "$work/err" &
pid=$!
exec 3< "$work/fifo"
read_until "服务启动"
read_until "COM5："

/usr/bin/python3 - "$work/dev/COM5" $(( ${#expected} / 2 )) > "$work/got" <<'PY' &
import sys
import serial
port = serial.Serial(sys.argv[1], timeout=10)
print("open", flush=True)
wanted = int(sys.argv[2])
data = b""
while len(data) < wanted:
    chunk = port.read(wanted - len(data))
    if not chunk:
        break
    data += chunk
print(data.hex(), flush=True)
PY
reader=$!
for _ in $(seq 500); do grep -q open "$work/got" && break; sleep 0.02; done
grep -q open "$work/got" || fail "pyserial could not open $work/dev/COM5"

canplayer -I "$work/trace.log" lvplay0=lv1_0_0 || fail "canplayer ended with $?"
wait "$reader"
got=$(sed -n 2p "$work/got")
[[ $got == "$expected" ]] || fail "COM5 read $(( ${#got} / 2 )) of $(( ${#expected} / 2 )) bytes, or other bytes"
stop_copy
echo "canplayer onto lvplay0: $(( ${#expected} / 2 )) bytes reached COM5"
