#!/usr/bin/env bash
# The headless mode as an operator runs it: the demonstration configuration
# started, a second copy refused, the port rows on SIGUSR1, the stop on
# SIGTERM with the rows at the end; a configuration whose ports or channels
# cannot be set up ends with a message and a non-zero status. Ports another
# machine holds are replaced by free ones, published and logged as served.
# Usage: headless_test.sh <program folder>
set -euo pipefail
bin=$1
source "$(dirname "$0")/headless_support.sh"

# Ports of their own for the machine's servers, so that test machines
# running at once do not meet.
printf '[rfc2217]\nPortBase=47000\n[socketcand]\nPort=47999\nBuses=can0=0:0,can1=0:1\n' \
  > "$work/gateways.ini"

# Another user's machine holds this machine's socketcand port and COM5's
# RFC 2217 port: this machine serves them on free ports and says so.
/usr/bin/python3 -c '
import signal, socket
held = []
for port in (47999, 47005):
    s = socket.socket()
    s.bind(("127.0.0.1", port))
    s.listen(1)
    held.append(s)
print("held", flush=True)
signal.pause()' > "$work/held" &
holder=$!
trap '[[ -n $pid ]] && kill -TERM "$pid" 2>/dev/null; kill "$holder"; rm -rf "$LORVIK_MACHINE_DIR"' EXIT
for _ in $(seq 100); do grep -q held "$work/held" && break; sleep 0.1; done
grep -q held "$work/held" || fail "ports 47999 and 47005 could not be held for the test"

mkfifo "$work/fifo"
"$bin/Lorvik" --headless "$bin/demo.lorvk" > "$work/fifo" 2> "$work/err" &
pid=$!
exec 3< "$work/fifo"
read_until "服务启动"
grep -q "装载配置($bin/demo.lorvk)" "$work/out" || fail "no load line"
grep -Eq '^[0-9]{2}:[0-9]{2}:[0-9]{2} 服务启动成功$' "$work/out" || fail "start line without time prefix"
# The channel search's trace lines are for --verbose only.
grep -Fq '\\?\' "$work/out" && fail "a device path trace line without --verbose"
# After the start, how outside programs reach the ports and the buses.
read_until "socketcand"
com5_url=$(awk '$1 == "COM5" { print $3 }' "$work/dev/ports")
[[ $com5_url == rfc2217://127.0.0.1:* && $com5_url != *:47005 ]] || fail "COM5 published $com5_url"
grep -Fq " COM5：终端 $work/dev/COM5，RFC 2217 $com5_url" "$work/out" || fail "no gateway line for COM5"
grep -Fq " COM6：终端 $work/dev/COM6，RFC 2217 rfc2217://127.0.0.1:47006" "$work/out" ||
  fail "no gateway line for COM6"
address=$(cat "$work/socketcand.address")
[[ $address == 127.0.0.1:* && $address != *:47999 ]] || fail "socketcand published $address"
grep -Eq "^[0-9:]{8} socketcand 服务器 $address，总线 can0, can1\$" "$work/out" ||
  fail "no socketcand line naming $address"
grep -Fq "COM5: RFC 2217 port 47005 on 127.0.0.1 cannot be had" "$work/lvmachine.log" &&
  grep -Fq "COM5: terminal $work/dev/COM5, RFC 2217 $com5_url" "$work/lvmachine.log" &&
  grep -Fq "socketcand server on $address, buses" "$work/lvmachine.log" ||
  { cat "$work/lvmachine.log" >&2; fail "the machine's log does not name what it serves"; }
read_until "SLCAN"
grep -Fq " SLCAN 设备 can0 $work/dev/can0, can1 $work/dev/can1" "$work/out" || fail "no SLCAN line"
[[ -L $work/dev/can0 ]] || fail "no dev/can0 link"

if "$bin/Lorvik" --headless "$bin/demo.lorvk" > /dev/null 2> "$work/second"; then
  fail "a second copy ran"
fi
grep -q "虚拟串口服务器已经运行。" "$work/second" || fail "second copy did not say why"
# With no language chosen, the locale's: English outside Chinese ones.
LC_ALL=en_US.UTF-8 "$bin/Lorvik" --headless "$bin/demo.lorvk" > /dev/null 2> "$work/second" || true
grep -q "The virtual serial port server is already running." "$work/second" ||
  fail "a second copy in an English locale did not speak English"

kill -USR1 "$pid"
read_until "CAN卡类型 | 卡序号 | CAN路数 | 虚拟串口号 | 接收字节数 | 发送字节数 | 略过帧数 | 说明"
read_until "COM6"
grep -q "| COM5 |" "$work/out" || fail "no COM5 row"

stop_copy
grep -Eq '^[0-9:]{8} 服务已停止$' "$work/out" || fail "no stop line"
[[ $(grep -c "| COM6 |" "$work/out") -ge 2 ]] || fail "rows not shown at the end"

# A channel that cannot be opened (no back end has device type 7).
printf '[NetCfg]\nCANBaud=20\n[DevConfig]\nConfig0=5|7|0|0|x\nCount=1\n[ComCfg]\nInstall=20\n' > "$work/bad.lorvk"
status=0
"$bin/Lorvik" --headless "$work/bad.lorvk" > "$work/out" 2> "$work/err" || status=$?
[[ $status -ne 0 ]] || fail "a configuration that cannot start ended with 0"
grep -q "服务启动失败" "$work/out" || fail "no failed start line"
grep -q "did not start" "$work/err" || fail "no message for the failed start"

# A file that is no configuration (a candump log) is refused and left as it was.
printf '(1700000000.000000) can0 123#DEADBEEF\n' > "$work/trace.log"
cp "$work/trace.log" "$work/trace.orig"
status=0
"$bin/Lorvik" --headless "$work/trace.log" > "$work/out" 2> "$work/err" || status=$?
[[ $status -eq 2 ]] || fail "a candump log as configuration ended with $status"
grep -q "Error: $work/trace.log 不是配置文件" "$work/err" || fail "no refusal: $(cat "$work/err")"
grep -q "装载配置($work/trace.log)失败" "$work/out" || fail "no failed load line"
cmp -s "$work/trace.log" "$work/trace.orig" || fail "the refused file was changed"

# A mapped port without a port device.
printf '[DevConfig]\nConfig0=9|2|0|0|x\nCount=1\n' > "$work/noport.lorvk"
status=0
"$bin/Lorvik" --headless "$work/noport.lorvk" > "$work/out" 2> "$work/err" || status=$?
[[ $status -ne 0 ]] || fail "a port without device ended with 0"
grep -q "COM9" "$work/err" || fail "the missing port is not named"

# A bus server open to the network is named with who may connect, from what
# its machine publishes; the RFC 2217 servers stay on loopback and are not.
open=$work/open
mkdir -m 700 "$open"
printf '[rfc2217]\nPortBase=0\n[socketcand]\nAddress=0.0.0.0\nPort=0\nAllowedClients=10.0.0.0/8\n' \
  > "$open/gateways.ini"
LORVIK_MACHINE_DIR=$open "$bin/Lorvik" --headless --demo --seconds 1 --verbose > "$work/out" \
  2> "$work/err" || fail "the demonstration on an open bus server failed"
grep -Eq '^0\. \\\\\?\\' "$work/out" || fail "no device path trace line with --verbose"
grep -Eq '^[0-9:]{8} 警告：socketcand 监听 0\.0\.0\.0，对网络开放（允许的客户端：10\.0\.0\.0/8）$' \
  "$work/out" || fail "no warning for the bus server open to the network"
if grep -q "警告：RFC 2217" "$work/out"; then fail "a loopback RFC 2217 server was called open"; fi
# A machine folder that group and others may write is refused: the copy says
# why and ends with 3, not as if another copy ran.
loose=$work/loose
mkdir -m 777 "$loose"
status=0
LORVIK_MACHINE_DIR=$loose "$bin/Lorvik" --headless "$bin/demo.lorvk" > "$work/out" 2> "$work/err" ||
  status=$?
[[ $status -eq 3 ]] || fail "a refused machine folder ended with $status"
grep -q "bad permissions of the machine folder" "$work/err" || fail "no refusal reason: $(cat "$work/err")"
grep -q "虚拟串口服务器已经运行" "$work/err" && fail "a refused machine folder was taken for a running copy"
echo "headless mode: ok"
