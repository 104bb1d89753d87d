#!/usr/bin/env bash
# Builds the fuzzer with clang, replays every kept finding, then fuzzes for
# FUZZ_SECONDS (default 60) from the seed corpus and the corpus of earlier
# runs. New findings land in BUILD/fuzz-findings and fail the run.
#   tests/fuzz/run_fuzz.sh BUILD SECONDS [extra libFuzzer options...]
# A finding is replayed with BUILD/tests/fuzz/halvex-fuzz FILE; once mended,
# its file goes into tests/fuzz/regressions/, which every run replays first.
set -euo pipefail

build=${1:?build directory}
seconds=${2:-60}
shift 2 || true
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
jobs=$(nproc)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DHALVEX_SANITIZE=ON -DHALVEX_FUZZ=ON \
  -DHALVEX_WERROR=ON -DHALVEX_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$jobs" --target halvex-fuzz halvex-fuzz-seeds

fuzzer="$build/tests/fuzz/halvex-fuzz"
seeds="$build/fuzz-seeds"
corpus="$build/fuzz-corpus"
findings="$build/fuzz-findings"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$findings"
"$build/tests/fuzz/halvex-fuzz-seeds" "$seeds"

regressions=("$here"/regressions/*)
if [ -e "${regressions[0]}" ]; then
  echo "replaying ${#regressions[@]} kept findings"
  "$fuzzer" -runs=1 "${regressions[@]}"
fi

echo "fuzzing for ${seconds}s"
"$fuzzer" -max_len=16384 -max_total_time="$seconds" -print_final_stats=1 -dict="$here/halvex.dict" \
  -artifact_prefix="$findings/" "$@" "$corpus" "$seeds"
