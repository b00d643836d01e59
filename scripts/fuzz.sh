#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, ASan and UBSan, in build-fuzz/) and runs each for a while
# on its committed seed corpus.
#   scripts/fuzz.sh [SECONDS] [TARGET...]    default 60 seconds each, every target
#   FUZZ_RUNS=N stops a target after N executions if that comes first; FUZZ_BUILD_DIR replaces
#   build-fuzz; FUZZ_JOBS=N builds and runs N at a time (default: one a core); FUZZ_PRESET=sanitize
#   builds and runs them in build-sanitize/, beside the sanitizer tests, whose instrumented
#   libraries they share (as CI does).
# New inputs collect in build-fuzz/corpus/TARGET; a crashing or differing input is kept in
# build-fuzz/findings/TARGET/ and makes the script exit non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
preset=${FUZZ_PRESET:-fuzz}
dir=${FUZZ_BUILD_DIR:-build-$preset}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

cmake --preset "$preset" -B "$dir" >/dev/null
parallel=${FUZZ_JOBS:-$(nproc)}
cmake --build "$dir" -j "$parallel" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Runs one target into its log and leaves libFuzzer's exit status beside it.
fuzz_one() {
  local target=$1 status=0
  mkdir -p "$dir/corpus/$target" "$dir/findings/$target"
  "$dir"/fuzz/"$target" -max_total_time="$seconds" -runs="${FUZZ_RUNS:--1}" -print_final_stats=1 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$dir/findings/$target/" "$dir/corpus/$target" "fuzz/corpus/$target" \
    >"$dir/$target.log" 2>&1 || status=$?
  echo "$status" >"$dir/$target.status"
}

# As many targets at once as there are cores.
echo "== ${#targets[@]} targets, ${seconds}s each, $parallel at a time"
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  fuzz_one "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
  log=$dir/$target.log
  echo "== $target"
  grep -E '^#[0-9]+[[:space:]]+(DONE|INITED)' "$log" | tail -1 || true
  grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec' "$log" || true
  status=$(cat "$dir/$target.status")
  if ((status != 0)); then
    failed+=("$target")
    echo "!! $target found a fault (exit $status); the input is in $dir/findings/$target/:"
    grep -E -m 20 'ERROR|SUMMARY|runtime error|differs|Test unit written' "$log" || tail -20 "$log"
  fi
done
if ((${#failed[@]})); then
  echo "findings: ${failed[*]}"
  exit 1
fi
echo "no findings"
