#!/usr/bin/env bash
# The Debian package as people use it: built from the build folder, checked
# by lintian, installed with apt-get, used by two ordinary users at once
# (each runs the headless manager on the demonstration configuration and
# opens the echo port COM6 through its terminal link with pyserial), then
# purged. Checks that each user's settings land in their folders, that the
# second machine serves and names other ports than the first, that nothing
# under /usr changes while they work, and that nothing of the package remains.
# Needs root (it installs a package and adds a user): elsewhere it is
# skipped (status 77). Cleans up after itself whatever happens.
# Usage: package_test.sh <source folder> <build folder>
set -euo pipefail
top=$1 dir=$2
if [[ $(id -u) -ne 0 ]]; then
  echo "package test skipped: installing a package and adding a user need root"
  exit 77
fi
if dpkg -s lorvik > /dev/null 2>&1; then
  echo "package test skipped: a lorvik package is installed already; it is left alone"
  exit 77
fi
export DEBIAN_FRONTEND=noninteractive
users=(lvpkg$$a lvpkg$$b)
work=$(mktemp -d)
managers=()
cleanup() {
  set +e
  for pid in "${managers[@]}"; do kill -TERM "$pid" 2> /dev/null; wait "$pid" 2> /dev/null; done
  for user in "${users[@]}"; do
    id "$user" > /dev/null 2>&1 || continue
    for _ in 1 2 3; do
      for pid in $(pgrep -u "$user"); do kill -KILL "$pid" 2> /dev/null; done
      sleep 0.2
    done
    userdel -r "$user" 2> /dev/null
  done
  dpkg -s lorvik > /dev/null 2>&1 && apt-get purge -y -q lorvik > /dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for out in "$work"/*.out; do [[ -f $out ]] && { echo "--- $out:" >&2; cat "$out" >&2; }; done
  exit 1
}

deb=$("$top/scripts/package.sh" "$dir")
lintian --fail-on error "$deb" || fail "lintian reports errors"
desktop-file-validate "$top/packaging/desktop/lorvik.desktop" || fail "desktop entry"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')

apt-get install -y -q "$deb" > "$work/apt" 2>&1 || { cat "$work/apt" >&2; fail "apt-get install"; }
for command in lorvik lvmachine portsweep lorvik-socketcand; do
  [[ $(command -v "$command") == /usr/bin/$command ]] || fail "$command not on PATH"
  [[ -f /usr/share/man/man1/$command.1.gz ]] || fail "no manual page for $command"
done
if command -v systemd-analyze > /dev/null; then
  cp /usr/lib/systemd/user/lorvik-headless@.service "$work/lorvik-headless@demo.service"
  XDG_RUNTIME_DIR=$work systemd-analyze verify --man=no --user /usr/lib/systemd/user/lvmachine.service \
    "$work/lorvik-headless@demo.service" || fail "systemd units"
fi
touch "$work/installed"

# A command as user $1 in a session's environment (a Chinese one: the
# manager's lines looked for are Chinese), as "${run[@]}" command
# (each step execs the next: the command keeps the process id).
runner() {
  run=(setpriv --reuid="$1" --regid="$1" --init-groups
       env -i HOME="$(home "$1")" PATH=/usr/bin:/bin LANG=C.UTF-8 LC_MESSAGES=zh_CN.UTF-8)
}
home() { getent passwd "$1" | cut -d: -f6; }

# Starts the headless manager on the demonstration as user $1 (output in
# $work/$1.out) and waits until it serves.
start_manager() {
  runner "$1"
  "${run[@]}" lorvik --headless "$(home "$1")/.local/share/lorvik/demo.lorvk" > "$work/$1.out" 2>&1 &
  managers+=($!)
  for _ in $(seq 600); do grep -qs "SLCAN" "$work/$1.out" && break; sleep 0.1; done
  grep -q "服务启动成功" "$work/$1.out" || fail "the service of $1 did not start"
}

# Field $2 (2: link, 3: URL) of COM6 in user $1's dev/ports, once the
# gateway (which follows the COM names every second) lists it.
com6() {
  local value
  for _ in $(seq 100); do
    value=$(awk -v f="$2" '$1 == "COM6" { print $f }' "$(home "$1")/.local/state/lorvik/dev/ports" 2> /dev/null)
    [[ -n $value ]] && break
    sleep 0.1
  done
  echo "$value"
}

# Two users on one computer, each with a machine of their own.
for user in "${users[@]}"; do useradd -m -s /bin/sh "$user"; done
runner "${users[0]}"
[[ $("${run[@]}" xdg-mime query default application/x-lorvik-configuration) == lorvik.desktop ]] ||
  fail "the manager does not open .lorvk files"
for user in "${users[@]}"; do start_manager "$user"; done

for user in "${users[@]}"; do
  state=$(home "$user")/.local/state/lorvik
  link=$(com6 "$user" 2)
  [[ $link == "$state/dev/COM6" ]] || fail "COM6 of $user published as '$link'"
  runner "$user"
  echoed=$("${run[@]}" /usr/bin/python3 -c '
import serial, sys
with serial.Serial(sys.argv[1], 115200, timeout=5) as port:
    port.write(b"hello from pyserial")
    print(port.read(19).decode())' "$link") || fail "pyserial on $link"
  [[ $echoed == "hello from pyserial" ]] || fail "COM6 of $user echoed '$echoed'"
  address=$(cat "$state/socketcand.address")
  grep -q "socketcand 服务器 $address，" "$work/$user.out" || fail "$user's manager does not name $address"
done
# The second machine found the first one's ports taken and serves others.
[[ $(cat "$(home "${users[0]}")/.local/state/lorvik/socketcand.address") != \
   $(cat "$(home "${users[1]}")/.local/state/lorvik/socketcand.address") ]] ||
  fail "both machines publish one socketcand address"
[[ $(com6 "${users[0]}" 3) != "$(com6 "${users[1]}" 3)" ]] || fail "both machines publish one COM6 URL"

for i in "${!managers[@]}"; do
  kill -TERM "${managers[i]}"
  wait "${managers[i]}" || fail "the manager of ${users[i]} ended with status $?"
  grep -q "服务已停止" "$work/${users[i]}.out" || fail "no ordered stop for ${users[i]}"
done
managers=()

# Each user's folders hold their settings; the installed folder is untouched.
for user in "${users[@]}"; do
  data=$(home "$user")/.local/share/lorvik
  [[ -f $data/syscfg.ini && ! -L $data/syscfg.ini && $(stat -c %U "$data/syscfg.ini") == "$user" ]] ||
    fail "syscfg.ini is not $user's"
  [[ $(readlink "$data/Lorvik") == /usr/lib/lorvik/Lorvik ]] || fail "the manager is not linked"
  state=$(home "$user")/.local/state/lorvik
  [[ $(stat -c %U "$state") == "$user" && -n $(ls "$state") ]] || fail "no machine state of $user"
done
changed=$(find /usr -newer "$work/installed" -print -quit)
[[ -z $changed ]] || fail "$changed changed under /usr"

for user in "${users[@]}"; do
  for _ in $(seq 100); do pgrep -u "$user" > /dev/null || break; sleep 0.1; done
  pgrep -u "$user" > /dev/null && fail "the machine server of $user did not end"
done
apt-get purge -y -q lorvik > "$work/apt" 2>&1 || { cat "$work/apt" >&2; fail "apt-get purge"; }
for file in $files; do
  [[ -e $file || -L $file ]] && fail "$file remains after purge"
done
[[ ! -e /usr/lib/lorvik ]] || fail "/usr/lib/lorvik remains"
[[ ! -e /usr/share/mime/application/x-lorvik-configuration.xml ]] || fail "the MIME type remains"
echo "package: ok"
