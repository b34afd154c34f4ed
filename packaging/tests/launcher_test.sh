#!/usr/bin/env bash
# The launcher as two users and an upgrade meet it, on an installed folder
# of its own: each user's program folder is made on first use with links to
# every installed part and a copy of the site's default settings (the
# manager's into it, the machine's into the machine state folder, relative
# XDG paths ignored); the program runs
# from that folder; an upgrade's new parts are linked and its removed parts
# unlinked while the user's settings stay; two users never share a folder;
# nothing is written into the installed folder.
# Usage: launcher_test.sh <launcher script>
set -euo pipefail
launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

installed=$work/usr/lib/lorvik
mkdir -p "$installed/language" "$work/bin"
cp "$launcher" "$installed/lorvik-launch"
# The "manager": says where it runs from and with which arguments.
printf '#!/bin/sh\necho "$0 $*"\n' > "$installed/Lorvik"
chmod +x "$installed/Lorvik"
defaults=$work/etc/lorvik
mkdir -p "$defaults"
echo "[Sys]" > "$defaults/syscfg.ini"
printf '[socketcand]\nPort=29600\n' > "$defaults/gateways.ini"
echo old > "$installed/old.txt"
echo xml > "$installed/language/english.xml"
ln -s ../usr/lib/lorvik/lorvik-launch "$work/bin/lorvik"
touch "$work/stamp"

run_as() {  # run_as HOME command...
  local home=$1; shift
  env -u XDG_DATA_HOME -u XDG_STATE_HOME -u LORVIK_MACHINE_DIR HOME="$home" "$@"
}
alice=$work/home/alice
mkdir -p "$alice"
folder=$alice/.local/share/lorvik
out=$(run_as "$alice" "$work/bin/lorvik" --headless demo.lorvk)
[[ $out == "$folder/Lorvik --headless demo.lorvk" ]] || fail "ran as: $out"
[[ $(readlink "$folder/Lorvik") == "$installed/Lorvik" ]] || fail "program not linked"
[[ $(readlink "$folder/language") == "$installed/language" ]] || fail "language not linked"
[[ -f $folder/syscfg.ini && ! -L $folder/syscfg.ini ]] || fail "settings not copied"
grep -q "Sys" "$folder/syscfg.ini" || fail "settings not copied from the site's defaults"
machine=$alice/.local/state/lorvik
[[ $(stat -c %a "$machine") == 700 ]] || fail "machine folder not made owner-only"
grep -q "Port=29600" "$machine/gateways.ini" || fail "gateway settings not copied"
echo "DefaultFile=plant.lorvk" >> "$folder/syscfg.ini"
echo "Port=0" > "$machine/gateways.ini"

# An upgrade: a new part, a part gone, new default settings.
rm "$installed/old.txt"
echo new > "$installed/new.txt"
echo "[Sys2]" > "$defaults/syscfg.ini"
run_as "$alice" "$work/bin/lorvik" > /dev/null
[[ $(readlink "$folder/new.txt") == "$installed/new.txt" ]] || fail "new part not linked"
[[ ! -e $folder/old.txt && ! -L $folder/old.txt ]] || fail "removed part still linked"
grep -q "DefaultFile=plant.lorvk" "$folder/syscfg.ini" || fail "user's settings lost"
[[ $(cat "$machine/gateways.ini") == "Port=0" ]] || fail "user's gateway settings lost"

# Another user, with XDG_DATA_HOME set, gets a folder of their own.
bob=$work/home/bob
mkdir -p "$bob"
out=$(env -u LORVIK_MACHINE_DIR HOME=$bob XDG_DATA_HOME=$bob/data XDG_STATE_HOME=state \
  "$work/bin/lorvik")
[[ $out == "$bob/data/lorvik/Lorvik " ]] || fail "second user ran as: $out"
grep -q "Sys2" "$bob/data/lorvik/syscfg.ini" || fail "second user's settings"
! grep -q plant "$bob/data/lorvik/syscfg.ini" || fail "users share settings"
grep -q "Port=29600" "$bob/.local/state/lorvik/gateways.ini" || fail "relative XDG_STATE_HOME used"

[[ -z $(find "$installed" -newer "$work/stamp" ! -name new.txt ! -path "$installed") ]] ||
  fail "the installed folder changed"
if run_as "$alice" "$installed/lorvik-launch" nosuch 2> "$work/err"; then fail "missing program ran"; fi
grep -q "no program nosuch" "$work/err" || fail "missing program not named"

# A program link pointed elsewhere is made again before anything runs.
printf '#!/bin/sh\necho planted\n' > "$work/planted"
chmod +x "$work/planted"
ln -sfn "$work/planted" "$folder/Lorvik"
out=$(run_as "$alice" "$work/bin/lorvik")
[[ $out == "$folder/Lorvik " ]] || fail "a program link the launcher did not make was run: $out"

# A folder others may write in, or another user's, is refused before
# anything in it is touched; the lock is no file a link could redirect.
echo keep > "$work/victim"
carol=$work/home/carol
mkdir -p "$carol/.local/share/lorvik"
ln -s "$work/victim" "$carol/.local/share/lorvik/.launch.lock"
chmod 777 "$carol/.local/share/lorvik"
if run_as "$carol" "$work/bin/lorvik" 2> "$work/err"; then fail "a folder others can change was used"; fi
grep -q "refused" "$work/err" || fail "no refusal for a folder others can change"
chmod 755 "$carol/.local/share/lorvik"
run_as "$carol" "$work/bin/lorvik" > /dev/null || fail "the user's own folder was refused"
[[ $(cat "$work/victim") == keep ]] || fail "a file was written through a planted lock link"
if [[ $(id -u) -eq 0 ]]; then
  chown -R 65534 "$carol/.local/share/lorvik"
  if run_as "$carol" "$work/bin/lorvik" 2> "$work/err"; then fail "another user's folder was used"; fi
  grep -q "refused" "$work/err" || fail "no refusal for another user's folder"
fi
echo "launcher: ok"
