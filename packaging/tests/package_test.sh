#!/usr/bin/env bash
# The Debian package as people use it: built from the build folder, checked
# by lintian, installed with apt-get, used by an ordinary user (the headless
# manager on the demonstration configuration, the echo port COM6 opened
# through its terminal link by pyserial), then purged. Checks that the
# user's settings land in the user's folders, that nothing under /usr
# changes while the user works, and that nothing of the package remains.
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
user=lvpkg$$
work=$(mktemp -d)
manager=
cleanup() {
  set +e
  if [[ -n $manager ]]; then
    kill -TERM "$manager" 2> /dev/null
    wait "$manager" 2> /dev/null
  fi
  if id "$user" > /dev/null 2>&1; then
    for _ in 1 2 3; do
      for pid in $(pgrep -u "$user"); do kill -KILL "$pid" 2> /dev/null; done
      sleep 0.2
    done
    userdel -r "$user" 2> /dev/null
  fi
  dpkg -s lorvik > /dev/null 2>&1 && apt-get purge -y -q lorvik > /dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [[ -f $work/out ]] && { echo "--- manager:" >&2; cat "$work/out" >&2; }; exit 1; }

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

useradd -m -s /bin/sh "$user"
home=$(getent passwd "$user" | cut -d: -f6)
# A command as the user, in a session's environment (each step execs the
# next: the command keeps the process id).
as_user=(setpriv --reuid="$user" --regid="$user" --init-groups
         env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8)
[[ $("${as_user[@]}" xdg-mime query default application/x-lorvik-configuration) == lorvik.desktop ]] ||
  fail "the manager does not open .lorvk files"
data=$home/.local/share/lorvik state=$home/.local/state/lorvik

"${as_user[@]}" lorvik --headless "$data/demo.lorvk" > "$work/out" 2>&1 &
manager=$!
for _ in $(seq 600); do grep -q "SLCAN" "$work/out" && break; sleep 0.1; done
grep -q "服务启动成功" "$work/out" || fail "the service did not start"
# The gateway follows the machine's COM names every second.
for _ in $(seq 100); do
  link=$(awk '$1 == "COM6" { print $2 }' "$state/dev/ports" 2> /dev/null)
  [[ -n $link ]] && break
  sleep 0.1
done
[[ $link == "$state/dev/COM6" ]] || fail "COM6 published as '$link'"
echoed=$("${as_user[@]}" /usr/bin/python3 -c '
import serial, sys
with serial.Serial(sys.argv[1], 115200, timeout=5) as port:
    port.write(b"hello from pyserial")
    print(port.read(19).decode())' "$link") || fail "pyserial on $link"
[[ $echoed == "hello from pyserial" ]] || fail "COM6 echoed '$echoed'"
kill -TERM "$manager"
wait "$manager" || fail "the manager ended with status $?"
manager=
grep -q "服务已停止" "$work/out" || fail "no ordered stop"

# The user's folders hold the settings; the installed folder is untouched.
[[ -f $data/syscfg.ini && ! -L $data/syscfg.ini && $(stat -c %U "$data/syscfg.ini") == "$user" ]] ||
  fail "syscfg.ini is not the user's"
[[ $(readlink "$data/Lorvik") == /usr/lib/lorvik/Lorvik ]] || fail "the manager is not linked"
[[ $(stat -c %U "$state") == "$user" && -n $(ls "$state") ]] || fail "no machine state of the user"
changed=$(find /usr -newer "$work/installed" -print -quit)
[[ -z $changed ]] || fail "$changed changed under /usr"

for _ in $(seq 100); do pgrep -u "$user" > /dev/null || break; sleep 0.1; done
pgrep -u "$user" > /dev/null && fail "the user's machine server did not end"
apt-get purge -y -q lorvik > "$work/apt" 2>&1 || { cat "$work/apt" >&2; fail "apt-get purge"; }
for file in $files; do
  [[ -e $file || -L $file ]] && fail "$file remains after purge"
done
[[ ! -e /usr/lib/lorvik ]] || fail "/usr/lib/lorvik remains"
[[ ! -e /usr/share/mime/application/x-lorvik-configuration.xml ]] || fail "the MIME type remains"
echo "package: ok"
