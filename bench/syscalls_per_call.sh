#!/usr/bin/env bash
# System calls the server makes per call of one operation under load, and
# which: the load tool sends exactly N calls of the operation (its profile
# mode, --count) from CLIENTS machines keeping WINDOW calls outstanding each,
# with the server under `perf stat`, which counts every system call the
# server enters; the count less that of a run of no calls (start-up, the
# set-up calls, the end), divided by N.
#
# usage: bench/syscalls_per_call.sh OP [CLIENTS WINDOW [N [BENCH]]]
#   OP       an operation of the tool (getattr, read, write, write-async ...)
#   CLIENTS  client machines (default 2), WINDOW calls each keeps outstanding
#            (default 8)
#   N        calls (default 100000)
#   BENCH    the load tool (default build/bench/halvex-bench)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
op=${1:?operation}
clients=${2:-2}
window=${3:-8}
n=${4:-100000}
bench=$(realpath "${5:-$top/build/bench/halvex-bench}")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
events=raw_syscalls:sys_enter
for s in recvmmsg sendmmsg recvfrom sendto poll statx newfstatat openat openat2 close pread64 pwrite64 \
         fdatasync; do
  events=$events,syscalls:sys_enter_$s
done
# A call the host's socket buffer had no room for (sixteen 8 KB WRITEs at
# once) is sent again soon, not after the profile mode's 5 s, and the run
# counts its calls too (the tool's exit status says so; its line shows how
# many).
for calls in 1 "$n"; do
  "$bench" --ops "$op" --count "$calls" --clients "$clients" --window "$window" --rto-ms 20 \
    --wrap "perf stat -x, -e $events -o $out/perf.$calls" >"$out/run.$calls" || true
done
tail -1 "$out/run.$n"
python3 - "$out/perf.1" "$out/perf.$n" "$n" <<'PY'
import sys
def counts(path):
    c = {}
    for line in open(path):
        parts = line.strip().split(',')
        if len(parts) >= 3 and parts[0].isdigit():
            c[parts[2].split(':')[-1].replace('sys_enter_', '')] = int(parts[0])
    return c
base, run, n = counts(sys.argv[1]), counts(sys.argv[2]), int(sys.argv[3]) - 1
per = {k: (run.get(k, 0) - base.get(k, 0)) / n for k in run}
print(f"system calls per call: {per.pop('sys_enter'):.2f}")
print('  ' + ', '.join(f"{k} {v:.2f}" for k, v in sorted(per.items(), key=lambda kv: -kv[1]) if v >= 0.005))
PY
