#!/usr/bin/env bash
# Builds, once, a small Linux kernel whose NFS client speaks version 2 over
# UDP, from Debian's linux-source-6.1, and keeps it in the cache directory.
# Prints the path of the bzImage.
set -euo pipefail

cache="${HALVEX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/halvex}"
image="$cache/bzImage-nfs2"
[ -s "$image" ] && { echo "$image"; exit 0; }

tarball=$(ls /usr/src/linux-source-6.1.tar.xz 2>/dev/null || true)
[ -n "$tarball" ] || { echo "linux-source-6.1 is not installed" >&2; exit 1; }

mkdir -p "$cache"
src="$cache/linux-src"
if [ ! -f "$src/Makefile" ]; then
  rm -rf "$src" "$src.tmp"
  mkdir -p "$src.tmp"
  echo "interop: unpacking $tarball" >&2
  tar -xJf "$tarball" -C "$src.tmp" --strip-components=1
  mv "$src.tmp" "$src"
fi

cd "$src"
echo "interop: configuring the kernel" >&2
make -s defconfig kvm_guest.config >/dev/null
scripts/config --enable NFS_FS --enable NFS_V2 --enable NFS_V3 \
  --disable NFS_DISABLE_UDP_SUPPORT --enable DEVTMPFS --enable DEVTMPFS_MOUNT \
  --enable BLK_DEV_INITRD --enable VIRTIO_NET --enable VIRTIO_PCI \
  --disable DEBUG_INFO --disable DEBUG_INFO_DWARF5 --disable DEBUG_INFO_DWARF4 \
  --enable DEBUG_INFO_NONE --disable MODULES
make -s olddefconfig >/dev/null
for opt in NFS_FS NFS_V2; do
  grep -q "^CONFIG_$opt=y" .config || { echo "interop: CONFIG_$opt did not stay on" >&2; exit 1; }
done
if grep -q '^CONFIG_NFS_DISABLE_UDP_SUPPORT=y' .config; then
  echo "interop: CONFIG_NFS_DISABLE_UDP_SUPPORT stayed on" >&2; exit 1
fi
echo "interop: building the kernel (a few minutes, once)" >&2
make -s -j "$(nproc)" bzImage >"$cache/kernel-build.log" 2>&1 || {
  tail -30 "$cache/kernel-build.log" >&2; exit 1; }
cp arch/x86/boot/bzImage "$image.tmp"
mv "$image.tmp" "$image"
echo "$image"
