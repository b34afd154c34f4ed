#!/usr/bin/env bash
# Builds the Debian package of Lorvik from a normal build and prints the
# path of the .deb. Usage: scripts/package.sh [build folder]
# (default: the folder scripts/build.sh normal builds and prints).
#
# The package is put together with dpkg-deb from the build's program folder
# rather than by CPack: the build already lays the program folder out as
# installed, so staging it is a copy, no second build or install step runs,
# and every file of the package (control, maintainer-free layout, manual
# pages, desktop files, systemd units) is plain to see here. Depends comes
# from dpkg-shlibdeps on the staged binaries; lintian checks the result
# when it is installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$("$top/scripts/build.sh" normal)}
bin=$dir/bin
pkg=$top/packaging
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
arch=$(dpkg --print-architecture)
work=$dir/package
root=$work/debian/lorvik
rm -rf "$work"
mkdir -p "$root/DEBIAN"

# The program folder's read-only parts.
lib=$root/usr/lib/lorvik
install -d "$lib"
for program in Lorvik lvmachine lorvik-socketcand portsweep lorvik-run roadshow; do
  install -m 755 -s "$bin/$program" "$lib/"
done
for library in liblvwin32 liblvsubstrate libbusenum libqelvcan liblvbridge libtindrel libOrbalink \
    libvcanbus; do
  install -m 644 "$bin/$library.so" "$lib/"
  strip --strip-unneeded "$lib/$library.so"
done
for data in devtype.ini syscfg.ini demo.lorvk Help_cn.html Help_en.html; do
  install -m 644 "$bin/$data" "$lib/"
done
install -d "$lib/language"
install -m 644 "$bin"/language/*.xml "$lib/language/"
install -m 755 "$pkg/lorvik-launch" "$lib/"

# The commands, each a link to the launcher (see packaging/lorvik-launch).
install -d "$root/usr/bin"
for command in lorvik lvmachine portsweep lorvik-socketcand; do
  ln -s ../lib/lorvik/lorvik-launch "$root/usr/bin/$command"
done

install -d "$root/usr/share/man/man1"
for page in "$pkg"/man/*.1; do
  gzip -9n < "$page" > "$root/usr/share/man/man1/$(basename "$page").gz"
done
install -D -m 644 "$pkg/desktop/lorvik.desktop" "$root/usr/share/applications/lorvik.desktop"
install -D -m 644 "$pkg/desktop/lorvik-mime.xml" "$root/usr/share/mime/packages/lorvik.xml"
install -D -m 644 "$pkg/desktop/lorvik.svg" "$root/usr/share/icons/hicolor/scalable/apps/lorvik.svg"
install -D -m 644 "$pkg/desktop/lorvik-48.png" "$root/usr/share/icons/hicolor/48x48/apps/lorvik.png"
install -D -m 644 -t "$root/usr/lib/systemd/user" "$pkg"/systemd/*.service
install -D -m 644 "$pkg/debian/copyright" "$root/usr/share/doc/lorvik/copyright"
gzip -9n < "$pkg/debian/changelog" > "$root/usr/share/doc/lorvik/changelog.gz"

# Depends, from the libraries the binaries need (the package's own are
# found in the staged tree).
mkdir -p "$work/debian"
printf 'Source: lorvik\n\nPackage: lorvik\nArchitecture: any\n' > "$work/debian/control"
elves=$(find "$lib" -type f \( -name '*.so' -o -perm -u+x \) -exec sh -c \
  'head -c 4 "$1" | grep -q ELF' _ {} \; -print)
# (Its warnings that private libraries have no version in their names are
# left out.)
depends=$(cd "$work" && dpkg-shlibdeps -O -l"$lib" $elves 2> >(grep -v "can't extract name" >&2) |
  sed -n 's/^shlibs:Depends=//p')
[[ -n $depends ]] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

(cd "$root" && find usr -type f -exec md5sum {} + | sort -k2) > "$root/DEBIAN/md5sums"
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" \
  -e "s/@DEPENDS@/$depends/" "$pkg/debian/control.in" > "$root/DEBIAN/control"
find "$root" -type d -exec chmod 755 {} +
deb=$work/lorvik_${version}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >&2
echo "$deb"
