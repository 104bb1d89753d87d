#!/usr/bin/env bash
# Instructions the server executes per call of one operation, in total and by
# function. Runs the server under callgrind twice through the load tool's
# profile mode, with N and 2N calls, and divides the difference by N, so the
# start-up, the set-up calls and the shut-down cancel out.
#
# usage: bench/callgrind_per_call.sh OP [N] [BENCH]
#   OP     null, getattr, lookup, read, write, readdir or mix
#   N      calls in the shorter run (default 2000)
#   BENCH  the load tool (default build/bench/halvex-bench)
# With INCLUSIVE=1 the functions are ranked by inclusive cost instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
op=${1:?operation}
n=${2:-2000}
bench=$(realpath "${3:-$top/build/bench/halvex-bench}")
# valgrind 3.19 lacks openat2; the preload library next to the tool stands in.
shim=$(dirname "$bench")/libhalvex-bench-openat2.so
inclusive=${INCLUSIVE:+yes}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

for k in 1 2; do
  "$bench" --ops "$op" --count $((n * k)) \
    --wrap "env LD_PRELOAD=$shim valgrind --tool=callgrind --callgrind-out-file=$out/cg.$k" >"$out/run.$k"
  callgrind_annotate --auto=no --threshold=100 --inclusive=${inclusive:-no} "$out/cg.$k" >"$out/fn.$k"
done
cat "$out/run.2"

python3 - "$out/fn.1" "$out/fn.2" "$n" <<'PY'
import re, sys
def read(path):
    total, fns = 0, {}
    for line in open(path):
        m = re.match(r'\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(.*)$', line)
        if not m:
            continue
        count = int(m.group(1).replace(',', ''))
        what = m.group(2)
        if what.startswith('PROGRAM TOTALS'):
            total = count
            continue
        name = re.sub(r'\s+\[.*\]$', '', what)
        name = name.split(':', 1)[1] if ':' in name else name
        fns[name] = fns.get(name, 0) + count
    return total, fns
t1, f1 = read(sys.argv[1])
t2, f2 = read(sys.argv[2])
n = int(sys.argv[3])
print(f"instructions per call: {(t2 - t1) / n:.0f}")
rows = sorted(((f2.get(k, 0) - f1.get(k, 0)) / n, k) for k in set(f1) | set(f2))
for per, name in reversed(rows[-40:]):
    if per >= 1:
        print(f"{per:10.0f}  {name}")
PY
