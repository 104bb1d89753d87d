#!/usr/bin/env bash
# make interop: the Linux kernel's NFS client against build/halvex.
#
# Builds (once, cached) small kernels whose NFS client speaks version 2, makes
# a busybox initramfs with the workflows, and runs a round per transport: it
# starts build/halvex on a temporary drive in a private network namespace,
# boots a kernel there in qemu (TCG, user-mode networking: the guest reaches
# the namespace's loopback as 10.0.2.2), mounts /c and runs the workflows.
# The UDP round boots a kernel with NFS over UDP turned on and mounts over
# UDP; the TCP round boots one with it turned off, as distributions build
# theirs, and mounts over TCP. The uboot round (uboot.sh) loads files with
# U-Boot's nfs command instead. This script does what is done outside the
# namespace (packages, kernels, initramfs, the namespace itself, the
# summaries); a kernel round inside it is kernel_round.sh. Prints a line per
# workflow and per host-side check, then each round's summary; exits 1 on any
# unexpected result.
#
# Environment:
#   INTEROP_PROTO=udp|tcp|uboot
#                         which rounds to run, ','-separated (default: all
#                         three, UDP first)
#   ONLY=name,name        run only these workflows (and U-Boot's cases)
#   INTEROP_MOUNT='a;b'   extra mount options, ';'-separated
#   INTEROP_TIMEOUT=s     how long the guest may run (default 1800)
#   INTEROP_STALL=s       how long the guest may send nothing before it is
#                         taken as stalled and ended (default 120)
#   INTEROP_OUT=dir       where the logs go (default build/interop; a
#                         folder per round: udp/, tcp/)
#   INTEROP_SERVER=path   the server binary (default build/halvex)
#   INTEROP_PORTMAPPER=system
#                         a real rpcbind in the namespace holds port 111 and the
#                         server registers with it (HALVEX_PORTMAPPER=system);
#                         the guest mounts without mountport=, so it asks the
#                         port mapper for both ports (root only)
#   INTEROP_WRITES=async  the server's HALVEX_WRITES (default: unset, stable
#                         writes), to compare the copies' times of both modes
#   INTEROP_STORAGE=dir   drive C: is dir/c and the state file dir/halvex.state
#                         (default: a temporary directory)
#   INTEROP_STANDBY=dir   the same storage as another machine sees it (a
#                         second mount of a distributed file system): the
#                         host's changes behind the server are made there,
#                         and a server killed with SIGKILL is followed by a
#                         standby serving dir/c with dir/halvex.state
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
here=$top/scripts/interop
out=${INTEROP_OUT:-$top/build/interop}
server=${INTEROP_SERVER:-$top/build/halvex}
portmapper=${INTEROP_PORTMAPPER:-}
case "$portmapper" in
  ""|system) ;;
  *) echo "interop: INTEROP_PORTMAPPER is system or unset, not $portmapper" >&2; exit 1 ;;
esac

protos=$(echo "${INTEROP_PROTO:-udp tcp uboot}" | tr ',' ' ')
for p in $protos; do
  case "$p" in
    udp|tcp|uboot) ;;
    *) echo "interop: INTEROP_PROTO is udp, tcp, uboot or unset, not $p" >&2; exit 1 ;;
  esac
done
"$top/scripts/install-deps.sh" --interop
[ -x "$server" ] || { echo "interop: $server is missing (make build)" >&2; exit 1; }
declare -A kernels=()
for p in $protos; do [ "$p" = uboot ] || kernels[$p]=$("$here/build-kernel.sh" "$p"); done
mkdir -p "$out"
rm -rf "$out"/*.log "$out"/capture.pcapng "$out"/udp "$out"/tcp "$out"/uboot
if [ "${#kernels[@]}" -gt 0 ]; then
  echo "interop: making the initramfs"
  "$here/make-initramfs.sh" "$out"
fi
# A network namespace of our own; as root one of the real root, so that a
# system port mapper can run in it too. rpcbind keeps its lock and socket
# in /run: beside it the namespace gets a mount namespace with a /run of
# its own, so it never meets the machine's rpcbind.
if [ "$(id -u)" -eq 0 ]; then ns=(unshare -n); else ns=(unshare -rn); fi
if [ -n "$portmapper" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "interop: INTEROP_PORTMAPPER=system needs root (rpcbind exits at once in a user namespace)" >&2; exit 1; }
  ns=(unshare -n -m)
fi
summaries=()
failed=0
for p in $protos; do
  mkdir -p "$out/$p"
  round=("$here/kernel_round.sh")
  if [ "$p" = uboot ]; then
    echo "interop: uboot round: U-Boot's nfs command in qemu-system-aarch64"
    round=("$here/uboot.sh")
  else
    echo "interop: $p round: ${kernels[$p]##*/}, mounting over $p"
  fi
  status=0
  env HALVEX_INTEROP_KERNEL="${kernels[$p]:-}" HALVEX_INTEROP_PROTO="$p" \
    INTEROP_OUT="$out" INTEROP_SERVER="$server" INTEROP_PORTMAPPER="$portmapper" \
    "${ns[@]}" "${round[@]}" || status=$?
  summary=$(grep -h '^interop: [0-9]' "$out/$p/summary.log" 2>/dev/null || echo "interop: the round did not finish")
  [ "$status" -eq 0 ] || failed=1
  summaries+=("$p: ${summary#interop: }$([ "$status" -eq 0 ] || echo ' (FAILED)')")
done
if [ "${#summaries[@]}" -gt 1 ]; then
  for line in "${summaries[@]}"; do echo "interop: $line"; done
fi
exit "$failed"
