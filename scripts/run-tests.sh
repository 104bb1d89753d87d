#!/usr/bin/env bash
# make test: the unit tests, the end-to-end tests and a short fuzzing pass,
# each to its end even when one before it failed, then one summary line per
# stage and a last line "N passed, M failed". The fuzzer's statistics go to
# a log file of their own, named in its line.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
fuzz_log=build-fuzz/fuzz-short.log

passed=0
failed=0
summary=()

# Runs a ctest stage through make, its output shown; its line from ctest's.
ctest_stage() {
  local name=$1 target=$2 out status
  out=$(mktemp)
  make --no-print-directory "$target" 2>&1 | tee "$out"
  status=${PIPESTATUS[0]}
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$out" | tail -1)
  rm -f "$out"
  if [ -z "$line" ]; then
    summary+=("$name: did not run to its end (make $target: status $status)")
    failed=$((failed + 1))
    return
  fi
  local bad total
  bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  summary+=("$name: $((total - bad)) passed, $bad failed")
}

ctest_stage unit unit
ctest_stage e2e e2e

mkdir -p build-fuzz
echo "fuzz: a short pass (statistics in $fuzz_log)"
if make --no-print-directory fuzz-short >"$fuzz_log" 2>&1; then
  runs=$(grep -E '^stat::number_of_executed_units:' "$fuzz_log" | tail -1 | awk '{print $2}')
  summary+=("fuzz: passed, ${runs:-?} inputs run, no finding (log: $fuzz_log)")
  passed=$((passed + 1))
else
  tail -20 "$fuzz_log"
  summary+=("fuzz: FAILED (log: $fuzz_log; findings in build-fuzz/fuzz-findings)")
  failed=$((failed + 1))
fi

echo
for line in "${summary[@]}"; do echo "$line"; done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
