#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, ASan and UBSan, in build-fuzz/) and runs each for a while
# on its committed seed corpus.
#   scripts/fuzz.sh [SECONDS] [TARGET...]    default 60 seconds each, every target
#   FUZZ_RUNS=N stops a target after N executions if that comes first; FUZZ_BUILD_DIR replaces
#   build-fuzz.
# New inputs collect in build-fuzz/corpus/TARGET; a crashing or differing input is kept in
# build-fuzz/findings/TARGET/ and makes the script exit non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=${FUZZ_BUILD_DIR:-build-fuzz}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

cmake -S . -B "$dir" -DLUMIVANE_FUZZ=ON -DLUMIVANE_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$dir" -j "${FUZZ_JOBS:-2}" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for target in "${targets[@]}"; do
  work=$dir/corpus/$target
  findings=$dir/findings/$target
  mkdir -p "$work" "$findings"
  log=$dir/$target.log
  echo "== $target: ${seconds}s"
  status=0
  "$dir"/fuzz/"$target" -max_total_time="$seconds" -runs="${FUZZ_RUNS:--1}" -print_final_stats=1 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$findings/" "$work" "fuzz/corpus/$target" \
    >"$log" 2>&1 || status=$?
  grep -E '^#[0-9]+[[:space:]]+(DONE|INITED)' "$log" | tail -1 || true
  grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec' "$log" || true
  if ((status != 0)); then
    failed+=("$target")
    echo "!! $target found a fault (exit $status); the input is in $findings/:"
    grep -E -m 20 'ERROR|SUMMARY|runtime error|differs|Test unit written' "$log" || tail -20 "$log"
  fi
done
if ((${#failed[@]})); then
  echo "findings: ${failed[*]}"
  exit 1
fi
echo "no findings"
