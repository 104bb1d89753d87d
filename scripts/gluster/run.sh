#!/usr/bin/env bash
# make gluster: the server with drive C: on GlusterFS.
#
# In a network, mount and host-name namespace of its own it makes a
# replica-2 volume of two bricks on loopback and mounts it twice
# (volume.sh): node1 and node2 stand for two machines holding the same
# storage. Then three stages, each to its end:
#   e2e      the end-to-end NFS suites (e2e_nfs, e2e_restart) with their
#            drives and state files on node1 (TMPDIR there);
#   interop  make interop's workflows over the kernel client (hard-mounted),
#            drive C: and the state file on node1; a file changed "on the
#            host" is changed through node2; the restart workflow's SIGKILL
#            is a takeover: the standby server starts on node2 with the same
#            state file, in the same network namespace (so on the address
#            the first one had), and the client carries on;
#   bench    the load tool's table on node1 beside the local disk, into
#            build/gluster/bench.txt (only with GLUSTER_BENCH=1).
# Where glusterd cannot run (not root, no /dev/fuse, no FUSE mount) it
# prints "SKIP gluster: why" and passes.
#
# Environment:
#   GLUSTER_STAGES=e2e,interop   which stages (default: e2e and interop)
#   GLUSTER_BENCH=1              the bench stage too
#   INTEROP_PROTO, ONLY          passed to the interop stage (default tcp)
#   GLUSTER_OUT=dir              logs (default build/gluster)
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=${GLUSTER_OUT:-$top/build/gluster}

if [ -z "${HALVEX_GLUSTER_INNER:-}" ]; then
  skip() { echo "SKIP gluster: $1"; echo "gluster: 0 passed, 0 failed (skipped)"; exit 0; }
  [ "$(id -u)" -eq 0 ] || skip "glusterd and FUSE mounts need root"
  [ -c /dev/fuse ] || skip "/dev/fuse is missing"
  "$top/scripts/install-deps.sh" --gluster || exit 1
  mkdir -p "$out"
  exec env HALVEX_GLUSTER_INNER=1 GLUSTER_OUT="$out" unshare -n -m -u --propagation private "$0" "$@"
fi

# ---- inside the namespaces ------------------------------------------------
. "$top/scripts/gluster/volume.sh"
work=$(mktemp -d /tmp/halvex-gluster.XXXXXX)
# glusterd's logs are kept with the run's.
trap 'volume_down; rm -rf "$out/glusterfs-log"; cp -r "$work/log" "$out/glusterfs-log" 2>/dev/null; rm -rf "$work"' EXIT
if ! volume_up "$work"; then
  echo "SKIP gluster: glusterd cannot run here: $volume_why"
  echo "gluster: 0 passed, 0 failed (skipped)"
  exit 0
fi
node1=$work/node1
node2=$work/node2
echo "gluster: volume $volume_name of $volume_host:$work/brick1 and brick2, mounted on $node1 and $node2"
stages=$(echo "${GLUSTER_STAGES:-e2e,interop}" | tr ',' ' ')
[ -n "${GLUSTER_BENCH:-}" ] && stages="$stages bench"
summaries=()
failed=0

stage_e2e() {
  mkdir -p "$node1/e2e"
  local log=$out/e2e.log
  (cd "$top/build" && TMPDIR=$node1/e2e ctest -R '^e2e_(nfs|restart)$' --output-on-failure) 2>&1 | tee "$log"
  local line
  line=$(grep -E '^[0-9]+% tests passed' "$log" | tail -1)
  summaries+=("e2e: ${line:-did not run to its end}")
  grep -q ' 0 tests failed' <<<"$line"
}

stage_interop() {
  mkdir -p "$node1/c" "$node2"
  # A directory of 5 000 names made one by one takes long on GlusterFS
  # (see the README): the guest gets more time.
  INTEROP_PROTO=${INTEROP_PROTO:-tcp} INTEROP_OUT=$out/interop INTEROP_MOUNT=${INTEROP_MOUNT:-hard} \
    INTEROP_TIMEOUT=${INTEROP_TIMEOUT:-5400} \
    INTEROP_STORAGE=$node1 INTEROP_STANDBY=$node2 "$top/scripts/interop/run.sh"
  local status=$?
  local s
  for s in "$out"/interop/*/summary.log; do
    [ -f "$s" ] && summaries+=("interop $(basename "$(dirname "$s")"): $(sed 's/^interop: //' "$s")")
  done
  return $status
}

stage_bench() {
  local b=$out/bench.txt
  {
    echo "== local disk ($(df -T /tmp | awk 'NR==2{print $2}'))"
    "$top/build/bench/halvex-bench" ${BENCH_ARGS:-}
    echo "== GlusterFS replica 2, FUSE mount"
    TMPDIR=$node1 "$top/build/bench/halvex-bench" ${BENCH_ARGS:-}
  } 2>&1 | tee "$b"
  summaries+=("bench: table in $b")
}

for s in $stages; do
  echo "gluster: stage $s"
  "stage_$s" || { failed=$((failed + 1)); summaries+=("$s: FAILED"); }
done
echo
for line in "${summaries[@]}"; do echo "gluster: $line"; done
echo "gluster: $(( $(wc -w <<<"$stages") - failed )) passed, $failed failed"
[ "$failed" -eq 0 ]
