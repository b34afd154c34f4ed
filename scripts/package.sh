#!/usr/bin/env bash
# Builds the Debian packages of Lorvik with dpkg-buildpackage (debian/ at the
# top of the tree) and prints the paths of the two installable .deb files,
# lorvik-machine's and lorvik's; the -dbgsym packages lie beside them.
# Usage: scripts/package.sh [version]
#
# The version says which commit it is: <project version>+git<commit date
# and time, UTC>.<commit>, e.g. 1.0.0+git20261214.101500.8edfa63, so that
# apt upgrades from one build to a later one. The tree's files (as the
# working tree has them) are copied to a source folder under the build root
# (LORVIK_BUILD_ROOT, as scripts/build.sh), where the changelog gets an entry
# for that version, dated with the commit: dpkg-buildpackage takes
# SOURCE_DATE_EPOCH from it, so two builds of one commit are byte-identical.
# The source folder's path is the same at every build, so ccache (see
# debian/rules) serves a rebuild of unchanged sources.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
git -C "$top" rev-parse --verify -q HEAD > /dev/null ||
  { echo "package: $top is no git checkout with a commit; the version comes from the commit" >&2; exit 2; }
base=$(sed -n 's/^project(lorvik VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
stamp=$(TZ=UTC0 git -C "$top" log -1 --format=%cd --date=format-local:%Y%m%d.%H%M%S)
commit=$(git -C "$top" rev-parse --short=7 HEAD)
version=${1:-$base+git$stamp.$commit}
if [[ -n $(git -C "$top" status --porcelain --untracked-files=no) ]]; then
  echo "package: uncommitted changes are packaged under the version of commit $commit" >&2
fi

root=${LORVIK_BUILD_ROOT:-${TMPDIR:-/tmp}/lorvik-build}
work="$root/$(basename "$top")-$(printf '%s' "$top" | sha1sum | cut -c1-8)/package"
src=$work/src
rm -rf "$work"
mkdir -p "$src"
(cd "$top" && git ls-files -z | tar --null -T - --ignore-failed-read -cf - 2> /dev/null) |
  tar -C "$src" -xf -

{
  printf 'lorvik (%s) unstable; urgency=medium\n\n' "$version"
  git -C "$top" log -1 --format='  * Built from commit %H:'
  git -C "$top" log -1 --format=%s | fold -s -w 72 | sed 's/ *$//; s/^/    /'
  printf '\n -- Lorvik developers <lorvik@lorvik.invalid>  %s\n\n' \
    "$(git -C "$top" log -1 --format=%cd --date=rfc2822)"
  cat "$top/debian/changelog"
} > "$src/debian/changelog"

(cd "$src" && dpkg-buildpackage -b -us -uc) >&2
arch=$(dpkg --print-architecture)
for package in lorvik-machine lorvik; do
  deb=$work/${package}_${version}_$arch.deb
  [[ -f $deb ]] || { echo "package: $deb was not made" >&2; exit 1; }
  echo "$deb"
done
