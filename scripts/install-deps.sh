#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing;
# with --interop also those of make interop, with --deb those of make deb and
# scripts/deb-check.sh, with --gluster those of make gluster (and interop's).
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libncurses-dev
  iproute2 util-linux tmux attr
  rpcbind nfs-common libnfs-dev tshark strace
  clang libclang-rt-14-dev
)
# make interop: a kernel built from Debian's source, booted in qemu with busybox;
# U-Boot's NFS client in qemu's arm64 machine.
if [ "${1:-}" = "--interop" ] || [ "${1:-}" = "--gluster" ]; then
  packages+=(
    linux-source-6.1 qemu-system-x86 busybox-static cpio gzip xz-utils
    bc bison flex libelf-dev libssl-dev kmod
    u-boot-qemu qemu-system-arm
  )
fi
# make gluster: a GlusterFS volume on loopback with its FUSE client.
if [ "${1:-}" = "--gluster" ]; then
  packages+=(glusterfs-server glusterfs-client)
fi
# make deb: the package built with debhelper, checked by lintian and
# systemd-analyze; scripts/deb-check.sh installs it in a Debian 12 chroot and
# boots that with systemd-nspawn.
if [ "${1:-}" = "--deb" ]; then
  packages+=(
    dpkg-dev debhelper fakeroot lintian systemd
    debootstrap systemd-container
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
