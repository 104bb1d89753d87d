#!/usr/bin/env bash
# scripts/deb-check.sh [DEB]: installs the package (build-deb/halvex_*.deb
# unless DEB is given) into a fresh Debian 12 chroot and checks it there, as
# root (run by hand, not by make test):
#   - apt install ./halvex_*.deb: files, conffiles, the unit enabled, drive C:
#     made, manual pages found, systemd-analyze verify of the installed unit;
#   - the unit's ExecStart, with its working directory, environment and
#     environment file, in a private network namespace beside rpcbind (the
#     package's default, HALVEX_PORTMAPPER=system), answering rpcinfo and
#     showmount; then again as its own port mapper; SIGTERM ends it with 0;
#   - pelsin from /usr/bin installs the server from the setup disk;
#   - the chroot booted with systemd-nspawn: the unit started by systemd,
#     its sandbox, files written through NFS (scripts/deb-check-client.pl),
#     Restart=on-failure, systemctl stop;
#   - dpkg -r leaves the conffiles, dpkg -P removes them.
# The chroot's base (debootstrap, with the package's dependencies and the
# tools the checks use) is made once and kept in
# ${XDG_CACHE_HOME:-~/.cache}/halvex/deb-check/; each run puts a new layer on
# it (overlayfs, in a mount namespace of its own) and throws that away.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "deb-check: run as root (debootstrap, chroot, network namespaces)" >&2
  exit 1
fi

cache=${XDG_CACHE_HOME:-$HOME/.cache}/halvex/deb-check
suite=bookworm
mirror=${DEB_CHECK_MIRROR:-http://deb.debian.org/debian}
# rpcbind and libncursesw6: the package's dependencies; nfs-common: showmount;
# netbase: /etc/services and /etc/rpc, which rpcinfo and showmount look names
# up in (every Debian system but a minimal chroot has it); systemd and man-db:
# systemd-analyze verify of the unit as installed, with its manual pages.
include=rpcbind,nfs-common,libncursesw6,netbase,systemd,man-db
base=$cache/$suite
stamp="$suite $mirror $include"

# The inner part: in a mount namespace of its own, so that every mount below
# goes when it ends.
if [ "${1:-}" = "--in-namespace" ]; then
  shift
  deb=$1 run=$2
  mkdir -p "$run/upper" "$run/work" "$run/root"
  if ! mount -t overlay overlay -o "lowerdir=$base,upperdir=$run/upper,workdir=$run/work" "$run/root" 2>/dev/null; then
    echo "deb-check: no overlayfs here: copying the base instead"
    cp -a "$base/." "$run/root/"
  fi
  root=$run/root
  cp "$deb" "$root/root/"
  cp "$top/scripts/deb-check-inner.sh" "$top/scripts/deb-check-client.pl" "$root/root/"
  # Each step in a mount namespace of its own, with /proc, /dev and a /run of
  # its own (rpcbind's socket) mounted in the chroot; in_netns also in a
  # private network namespace with its loopback up.
  in_chroot() { # in_chroot UNSHARE-OPTION COMMAND...
    unshare -m "$1" --propagation private -- sh -c '
      if [ "$1" = -n ]; then ip link set lo up || exit 1; fi
      shift
      mount -t proc proc "$0/proc" && mount --rbind /dev "$0/dev" &&
        mount -t tmpfs tmpfs "$0/run" || exit 1
      exec chroot "$0" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        LANG=C.UTF-8 "$@"' "$root" "$@"
  }
  in_root() { in_chroot -m "$@"; }
  in_netns() { in_chroot -n "$@"; }
  status=0
  in_root bash /root/deb-check-inner.sh install "/root/$(basename "$deb")" || status=1
  in_netns bash /root/deb-check-inner.sh serve-system || status=1
  in_netns bash /root/deb-check-inner.sh serve-own || status=1
  in_root bash /root/deb-check-inner.sh pelsin || status=1
  # The unit under Debian 12's systemd: the chroot booted in a container with
  # a private network, where a unit of the check's own runs the probe once
  # the machine is up, then powers it off.
  echo "== the unit under systemd: the chroot booted with systemd-nspawn, private network"
  in_root bash /root/deb-check-inner.sh boot-setup || status=1
  timeout 600 systemd-nspawn -q -D "$root" --register=no --keep-unit --private-network \
    --console=pipe -b </dev/null >"$run/boot.log" 2>&1 || true
  if [ -f "$root/root/boot-probe.log" ]; then
    cat "$root/root/boot-probe.log"
  else
    echo "FAIL boot: the container ran no probe; its console:"
    tail -n 30 "$run/boot.log" | sed 's/^/    /'
    echo "FAIL boot" >>"$root/root/deb-check.results"
  fi
  in_root bash /root/deb-check-inner.sh remove || status=1
  in_root bash /root/deb-check-inner.sh summary || status=1
  exit $status
fi

deb=${1:-}
if [ -z "$deb" ]; then
  deb=$(ls "$top"/build-deb/halvex_*.deb 2>/dev/null | head -n 1 || true)
  [ -n "$deb" ] || { echo "deb-check: no build-deb/halvex_*.deb: run make deb first" >&2; exit 1; }
fi
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
"$top/scripts/install-deps.sh" --deb

mkdir -p "$cache"
if [ ! -d "$base" ] || [ "$(cat "$base.stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "deb-check: making the $suite chroot in $base (once)"
  rm -rf "$base" "$base.new" "$base.stamp"
  if ! debootstrap --variant=minbase --include="$include" "$suite" "$base.new" "$mirror" \
      >"$cache/debootstrap.log" 2>&1; then
    tail -n 20 "$cache/debootstrap.log" >&2
    echo "deb-check: debootstrap failed (its log: $cache/debootstrap.log)" >&2
    exit 1
  fi
  # Nothing installed later starts a service in the chroot.
  printf '#!/bin/sh\nexit 101\n' >"$base.new/usr/sbin/policy-rc.d"
  chmod 755 "$base.new/usr/sbin/policy-rc.d"
  [ -e "$base.new/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n' >"$base.new/etc/hosts"
  rm -rf "$base.new/var/cache/apt/archives/"*.deb
  mv "$base.new" "$base"
  echo "$stamp" >"$base.stamp"
else
  echo "deb-check: the $suite chroot from $base"
fi

run=$(mktemp -d "$cache/run.XXXXXX")
trap 'rm -rf "$run"' EXIT
echo "deb-check: $deb"
unshare -m --propagation private -- "$0" --in-namespace "$deb" "$run"
