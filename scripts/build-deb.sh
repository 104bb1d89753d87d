#!/usr/bin/env bash
# make deb: builds the Debian package halvex_VERSION_ARCH.deb in build-deb/
# with dpkg-buildpackage and debian/, from a copy of the tree in
# build-deb/source (so debhelper's files never land in the tree), then checks
# it with lintian (no error) and its unit with systemd-analyze verify.
# The version is CMake's project(VERSION); debian/changelog is written from it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/build-deb
src=$out/source

version=$(sed -n 's/^project(halvex VERSION \([0-9][0-9.]*\) .*/\1/p' "$top/CMakeLists.txt")
if [ -z "$version" ]; then
  echo "build-deb: no project(halvex VERSION x.y.z ...) in CMakeLists.txt" >&2
  exit 1
fi
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$out/halvex_${version}_${arch}.deb

# The copy: what git tracks and what it would track (edits not yet committed
# included), or without git everything but the build directories.
rm -rf "$src"
mkdir -p "$src"
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$top" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$src"
  when=$(git -C "$top" log -1 --format=%cD)
  what="Built from commit $(git -C "$top" rev-parse --short HEAD)"
  [ -z "$(git -C "$top" status --porcelain --untracked-files=no)" ] || what="$what with changes"
else
  (cd "$top" && tar --exclude=./build --exclude='./build-*' -cf - .) | tar -xf - -C "$src"
  when=$(date -R)
  what="Built from a tree without git"
fi
maintainer=$(sed -n 's/^Maintainer: //p' "$src/debian/control")
cat >"$src/debian/changelog" <<TXT
halvex ($version) unstable; urgency=medium

  * $what.

 -- $maintainer  $when
TXT

rm -f "$out"/halvex_* "$out"/halvex-dbgsym_*
echo "build-deb: dpkg-buildpackage of halvex $version in $src"
(cd "$src" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -us -uc -b)
[ -f "$deb" ] || { echo "build-deb: $deb was not made" >&2; exit 1; }

echo "build-deb: lintian $deb"
lintian --fail-on error --display-info "$deb"

# The unit as installed, checked in the unpacked package (its program and
# manual pages there), with the host's own units beside it for the targets
# and rpcbind's socket it names. Any message at all counts as a failure.
root=$out/unpacked
rm -rf "$root"
dpkg-deb -x "$deb" "$root"
cp -rn /lib/systemd/system/. "$root/lib/systemd/system/"
echo "build-deb: systemd-analyze verify of halvex.service"
verify=$(MANPATH="$root/usr/share/man" SYSTEMD_LOG_LEVEL=notice \
  systemd-analyze verify --root="$root" /lib/systemd/system/halvex.service 2>&1) || {
  echo "$verify" >&2
  echo "build-deb: systemd-analyze verify failed" >&2
  exit 1
}
if [ -n "$verify" ]; then
  echo "$verify" >&2
  echo "build-deb: systemd-analyze verify has something to say" >&2
  exit 1
fi
echo "build-deb: systemd-analyze verify: clean"
echo "build-deb: $deb"
