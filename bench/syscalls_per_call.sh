#!/usr/bin/env bash
# System calls the server makes per call of one operation under load, and
# which: runs the load tool's table for that operation (server and limit
# taking turns as always) with the server under `perf stat`, which counts
# every system call the server enters and the calls each call of the
# operation makes exactly once (GETATTR and LOOKUP one statx of their name,
# READ one pread64, WRITE one pwrite64), and divides the one by the other.
# Start-up and the idle turns cost a few hundred calls against hundreds of
# thousands.
#
# usage: bench/syscalls_per_call.sh OP [CLIENTS WINDOW [BENCH]]
#   OP       getattr, read or write (async-write: write-async)
#   CLIENTS  client machines (default 2), WINDOW calls each keeps outstanding
#            (default 8)
#   BENCH    the load tool (default build/bench/halvex-bench)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
op=${1:?operation}
clients=${2:-2}
window=${3:-8}
bench=$(realpath "${4:-$top/build/bench/halvex-bench}")
case "$op" in
  getattr) marker=statx ;;
  read) marker=pread64 ;;
  write|write-async) marker=pwrite64 ;;
  *) echo "syscalls_per_call: OP is getattr, read, write or write-async, not $op" >&2; exit 2 ;;
esac
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
events=raw_syscalls:sys_enter,syscalls:sys_enter_$marker
for s in recvmmsg sendmmsg recvfrom sendto poll statx newfstat newfstatat openat openat2 close pread64 pwrite64 \
         fdatasync; do
  [ "$s" = "$marker" ] || events=$events,syscalls:sys_enter_$s
done
"$bench" --ops "$op" --clients "$clients" --window "$window" --rounds 1 \
  --wrap "perf stat -x, -e $events -o $out/perf" >"$out/table"
grep -E "^[A-Z]" "$out/table" | head -4
python3 - "$out/perf" "$marker" <<'PY'
import sys
counts = {}
for line in open(sys.argv[1]):
    parts = line.strip().split(',')
    if len(parts) < 3 or not parts[0].isdigit():
        continue
    counts[parts[2].split(':')[-1].replace('sys_enter_', '')] = int(parts[0])
calls = counts.get(sys.argv[2], 0)
if calls == 0:
    sys.exit('no call of the operation was counted')
print(f"calls of the operation: {calls}; system calls per call: {counts['sys_enter'] / calls:.2f}")
print('  ' + ', '.join(f"{name} {n / calls:.2f}" for name, n in sorted(counts.items(), key=lambda kv: -kv[1])
                       if name != 'sys_enter' and n > 0))
PY
