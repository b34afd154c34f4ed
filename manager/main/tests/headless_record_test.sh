#!/usr/bin/env bash
# The headless mode's --record as an operator uses it: the demonstration
# recorded to a candump log that python-can's can.LogReader reads, with the
# frames each port sent and received on its channel; a file that cannot be
# made ends the copy before it starts anything.
# Usage: headless_record_test.sh <program folder>
set -euo pipefail
bin=$1
source "$(dirname "$0")/headless_support.sh"
printf '[rfc2217]\nPortBase=47100\n[socketcand]\nPort=47199\n' > "$work/gateways.ini"

status=0
"$bin/Lorvik" --headless --demo --record /nonexistent/trace.log > "$work/out" 2> "$work/err" ||
  status=$?
[[ $status -eq 2 ]] || fail "a record file that cannot be made ended with $status"
grep -q "cannot create the record file /nonexistent/trace.log" "$work/err" || fail "no message"
grep -q "服务启动" "$work/out" && fail "the service started without its recording"

"$bin/Lorvik" --headless --demo --seconds 2 --record "$work/trace.log" > "$work/out" 2> "$work/err" ||
  fail "the recorded demonstration ended with $?"

# python-can reads every line; the text each port sent and got back.
/usr/bin/python3 - "$work/trace.log" > "$work/texts" <<'PY' || fail "python-can could not read the log"
import sys
import can
texts = {}
lines = sum(1 for line in open(sys.argv[1]) if line.strip())
messages = list(can.LogReader(sys.argv[1]))
assert len(messages) == lines, (len(messages), lines)
for msg in messages:
    key = "%s %X %s" % (msg.channel, msg.arbitration_id, "rx" if msg.is_rx else "tx")
    texts[key] = texts.get(key, "") + bytes(msg.data).decode("latin-1")
for key in sorted(texts):
    print(key, repr(texts[key][:40]))
PY
cat "$work/texts"
grep -q "^lv1_0_0 5 tx 'hello 0hello 1" "$work/texts" || fail "COM5's writes are not in the log"
grep -q "^lv1_0_0 5 rx 'okok" "$work/texts" || fail "the answers to COM5 are not in the log"
grep -q "^lv2_0_0 6 tx 'echo 0echo 1" "$work/texts" || fail "COM6's writes are not in the log"
grep -q "^lv2_0_0 6 rx 'echo 0echo 1" "$work/texts" || fail "COM6's echo is not in the log"
echo "headless recording: ok"
