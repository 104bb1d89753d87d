#!/usr/bin/env bash
# Builds, once, a small Linux kernel whose NFS client speaks version 2, from
# Debian's linux-source-6.1, and keeps it in the cache directory. Prints the
# path of the bzImage.
#
# Usage: build-kernel.sh [udp|tcp]
#   udp (the default): NFS over UDP turned on (bzImage-nfs2)
#   tcp: NFS over UDP turned off, as in distributions' kernels
#        (CONFIG_NFS_DISABLE_UDP_SUPPORT=y): the client mounts over TCP only
#        (bzImage-nfs2-tcp)
# Both are built in one source tree, one after the other; the second build
# recompiles only what the one option changes.
set -euo pipefail

variant=${1:-udp}
case "$variant" in
  udp) image_name=bzImage-nfs2; udp_switch=--disable ;;
  tcp) image_name=bzImage-nfs2-tcp; udp_switch=--enable ;;
  *) echo "usage: build-kernel.sh [udp|tcp]" >&2; exit 2 ;;
esac

cache="${HALVEX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/halvex}"
image="$cache/$image_name"
[ -s "$image" ] && { echo "$image"; exit 0; }

tarball=$(ls /usr/src/linux-source-6.1.tar.xz 2>/dev/null || true)
[ -n "$tarball" ] || { echo "linux-source-6.1 is not installed" >&2; exit 1; }

mkdir -p "$cache"
# One build at a time in the shared tree.
exec 9>"$cache/linux-src.lock"
flock 9
[ -s "$image" ] && { echo "$image"; exit 0; }

src="$cache/linux-src"
if [ ! -f "$src/Makefile" ]; then
  rm -rf "$src" "$src.tmp"
  mkdir -p "$src.tmp"
  echo "interop: unpacking $tarball" >&2
  tar -xJf "$tarball" -C "$src.tmp" --strip-components=1
  mv "$src.tmp" "$src"
fi

cd "$src"
echo "interop: configuring the kernel ($variant)" >&2
make -s defconfig kvm_guest.config >/dev/null
scripts/config --enable NFS_FS --enable NFS_V2 --enable NFS_V3 \
  "$udp_switch" NFS_DISABLE_UDP_SUPPORT --enable DEVTMPFS --enable DEVTMPFS_MOUNT \
  --enable BLK_DEV_INITRD --enable VIRTIO_NET --enable VIRTIO_PCI \
  --disable DEBUG_INFO --disable DEBUG_INFO_DWARF5 --disable DEBUG_INFO_DWARF4 \
  --enable DEBUG_INFO_NONE --disable MODULES
make -s olddefconfig >/dev/null
for opt in NFS_FS NFS_V2; do
  grep -q "^CONFIG_$opt=y" .config || { echo "interop: CONFIG_$opt did not stay on" >&2; exit 1; }
done
udp_off=0
grep -q '^CONFIG_NFS_DISABLE_UDP_SUPPORT=y' .config && udp_off=1
if [ "$variant" = udp ] && [ "$udp_off" -eq 1 ]; then
  echo "interop: CONFIG_NFS_DISABLE_UDP_SUPPORT stayed on" >&2; exit 1
fi
if [ "$variant" = tcp ] && [ "$udp_off" -eq 0 ]; then
  echo "interop: CONFIG_NFS_DISABLE_UDP_SUPPORT did not stay on" >&2; exit 1
fi
log="$cache/kernel-build-$variant.log"
echo "interop: building the kernel ($variant; a few minutes, once)" >&2
make -s -j "$(nproc)" bzImage >"$log" 2>&1 || { tail -30 "$log" >&2; exit 1; }
cp arch/x86/boot/bzImage "$image.tmp"
cp .config "$image.config"
mv "$image.tmp" "$image"
echo "$image"
