#!/usr/bin/env bash
# The Debian packages as Debian builds them and people use them: built twice
# from this tree with dpkg-buildpackage (scripts/package.sh), byte-identical;
# lintian reports no error or warning; the programs carry the hardening
# flags; a faked earlier version is installed and upgraded to this one with
# an administrator's edit of a site default kept; two ordinary users at once
# each run the headless manager on the demonstration configuration and open
# the echo port COM6 through their terminal link with pyserial, the second
# machine serving other ports than the first; SIGTERM (systemctl --user
# stop) ends a machine server with nothing left behind; nothing under /usr
# changes while they work; the purge leaves nothing of the packages.
# Needs root (it installs packages and adds users): elsewhere it is skipped
# (status 77). Cleans up after itself whatever happens.
# Usage: package_test.sh <source folder>
set -euo pipefail
top=$1
if [[ $(id -u) -ne 0 ]]; then
  echo "package test skipped: installing a package and adding a user need root"
  exit 77
fi
for package in lorvik lorvik-machine; do
  if dpkg -s "$package" > /dev/null 2>&1; then
    echo "package test skipped: the package $package is installed already; it is left alone"
    exit 77
  fi
done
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
  dpkg -s lorvik-machine > /dev/null 2>&1 && apt-get purge -y -q lorvik lorvik-machine > /dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for out in "$work"/*.out; do [[ -f $out ]] && { echo "--- $out:" >&2; cat "$out" >&2; }; done
  exit 1
}

# Two builds of this tree: the second (ccache serves its compiles) must give
# the same bytes, debug symbol packages included.
build() {
  local start=$SECONDS
  "$top/scripts/package.sh" > "$work/debs" 2> "$work/build.log" ||
    { tail -50 "$work/build.log" >&2; fail "the package build failed"; }
  mapfile -t debs < "$work/debs"
  folder=$(dirname "${debs[0]}")
  echo "package build: $((SECONDS - start)) s"
}
build
mkdir "$work/first"
cp "$folder"/*.deb "$work/first/"
build
for deb in "$work"/first/*.deb; do
  cmp -s "$deb" "$folder/$(basename "$deb")" || fail "$(basename "$deb") differs between two builds"
done
[[ $(ls "$work"/first/*-dbgsym_*.deb | wc -l) -eq 2 ]] || fail "no debug symbol packages"
version=$(dpkg-deb -f "${debs[0]}" Version)
[[ $version == *+git*.$(git -C "$top" rev-parse --short=7 HEAD) ]] || fail "version $version names no commit"
dpkg-deb -f "${debs[1]}" Depends | grep -q "lorvik-machine (= $version)" || fail "the manager's Depends"
dpkg-deb -f "${debs[1]}" Recommends | grep -q xdg-utils || fail "xdg-utils not recommended"
if dpkg-deb -f "${debs[0]}" Depends | grep -q wx; then fail "lorvik-machine needs wxWidgets"; fi

lintian --fail-on error,warning --display-info "$folder"/*.changes > "$work/lintian" 2>&1 ||
  { cat "$work/lintian" >&2; fail "lintian reports errors or warnings"; }
echo "lintian:"; sed 's/^/  /' "$work/lintian"
desktop-file-validate "$top/packaging/desktop/lorvik.desktop" || fail "desktop entry"
files=$(for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')

# An earlier version, faked from this one's packages, installed first.
old=${version/+git/+git0.}
for deb in "${debs[@]}"; do
  rm -rf "$work/repack"
  dpkg-deb -R "$deb" "$work/repack"
  sed -i "s/$version/$old/g" "$work/repack/DEBIAN/control"
  dpkg-deb --root-owner-group -b "$work/repack" "$work/old-$(basename "$deb")" > /dev/null
done
dpkg --compare-versions "$old" lt "$version" || fail "$old is not older than $version"
apt-get install -y -q "$work"/old-*.deb > "$work/apt" 2>&1 || { cat "$work/apt" >&2; fail "install $old"; }
echo "PortBase=23000" >> /etc/lorvik/gateways.ini  # the administrator's edit
apt-get install -y -q "${debs[@]}" > "$work/apt" 2>&1 || { cat "$work/apt" >&2; fail "upgrade"; }
[[ $(dpkg-query -W -f='${Version}' lorvik) == "$version" ]] || fail "lorvik not upgraded to $version"
grep -q "^PortBase=23000" /etc/lorvik/gateways.ini || fail "the administrator's edit was lost"
sed -i '/^PortBase=23000$/d' /etc/lorvik/gateways.ini
dpkg-query -W -f='${Conffiles}' lorvik-machine | grep -q /etc/lorvik/gateways.ini ||
  fail "gateways.ini is no conffile"

for command in lorvik lvmachine portsweep lorvik-socketcand; do
  [[ $(command -v "$command") == /usr/bin/$command ]] || fail "$command not on PATH"
  [[ -f /usr/share/man/man1/$command.1.gz ]] || fail "no manual page for $command"
done
for page in gateways.ini lorvk syscfg.ini; do
  [[ -f /usr/share/man/man5/$page.5.gz ]] || fail "no manual page $page(5)"
done
# Every program and library hardened (PIE, stack protector, full RELRO,
# BIND_NOW); the fortified calls looked for in those that face the network
# (a library whose copies all have sizes the compiler cannot know has
# nothing to fortify). Control flow protection is left out: Debian 12's
# start files lack its marks, so no linked program has them.
elves=(/usr/lib/lorvik/{Lorvik,lvmachine,lorvik-socketcand,portsweep,lorvik-run,roadshow}
       /usr/lib/lorvik/*.so)
hardening-check --nocfprotection --nofortify "${elves[@]}" > "$work/hardening" 2>&1 &&
  hardening-check --nocfprotection /usr/lib/lorvik/{Lorvik,lvmachine,lorvik-socketcand,liblvwin32.so} \
    >> "$work/hardening" 2>&1 || { cat "$work/hardening" >&2; fail "hardening"; }
hardening-check --nocfprotection /usr/lib/lorvik/lvmachine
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
  grep -q "^AutoRun=0" "$data/syscfg.ini" || fail "$user's syscfg.ini is not the site's default"
  if grep -q "^\[Update\]" /etc/lorvik/syscfg.ini; then fail "a test run's leftovers in syscfg.ini"; fi
  [[ -f $(home "$user")/.local/state/lorvik/gateways.ini ]] || fail "$user has no gateways.ini"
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

# The machine as lvmachine.service runs it, stopped as systemctl --user
# stop stops it (SIGTERM to its main process): nothing is left behind.
user=${users[0]}
state=$(home "$user")/.local/state/lorvik
runner "$user"
"${run[@]}" lvmachine --stay > "$work/stay.out" 2>&1 &
managers+=($!)
for _ in $(seq 100); do [[ -s $state/dev/ports && -S $state/machine.sock ]] && break; sleep 0.1; done
[[ -S $state/machine.sock && -f $state/socketcand.address ]] || fail "lvmachine --stay did not serve"
kill -TERM "${managers[0]}"
wait "${managers[0]}" || fail "lvmachine ended with status $? on SIGTERM"
managers=()
left=$(ls -A "$state/dev"; ls -A "$state" | grep -E '^(machine\.sock|socketcand\.address)$' || true)
[[ -z $left ]] || fail "SIGTERM left $left behind"

apt-get purge -y -q lorvik lorvik-machine > "$work/apt" 2>&1 ||
  { cat "$work/apt" >&2; fail "apt-get purge"; }
for file in $files; do
  [[ -e $file || -L $file ]] && fail "$file remains after purge"
done
[[ ! -e /usr/lib/lorvik ]] || fail "/usr/lib/lorvik remains"
[[ ! -e /etc/lorvik ]] || fail "/etc/lorvik remains after purge"
[[ ! -e /usr/share/mime/application/x-lorvik-configuration.xml ]] || fail "the MIME type remains"
echo "package: ok"
