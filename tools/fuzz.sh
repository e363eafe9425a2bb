#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) in build-fuzz/fuzz, replays
# the regression inputs, then fuzzes the targets side by side, each one niced process.
#   tools/fuzz.sh                 every target for 30 minutes
#   tools/fuzz.sh --ci            every target for about a minute
#   tools/fuzz.sh --seconds N [TARGET...]
#   tools/fuzz.sh --compare ...   afterwards, also asks rustc about every corpus file
# Corpora grow in build-fuzz/corpus/TARGET; crashes land in build-fuzz/artifacts/TARGET,
# and each run's log in build-fuzz/logs. Exit status 1 when any target found a
# fault, or (with rustc on PATH) when the front end's verdict on a file of
# tests/fuzz/regressions/rustc differs from rustc's.
set -uo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
out=${FUZZ_DIR:-$top/build-fuzz}
build=$out/fuzz
seconds=1800
compare=0
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --ci) seconds=60 ;;
    --seconds) seconds=$2; shift ;;
    --compare) compare=1 ;;
    fuzz_*) targets+=("$1") ;;
    *) echo "usage: $0 [--ci | --seconds N] [--compare] [fuzz_front_end|fuzz_prune|fuzz_prune_tokens...]" >&2
       exit 2 ;;
  esac
  shift
done
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_front_end fuzz_prune fuzz_prune_tokens)

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ not found" >&2; exit 2; }
jobs=$("$top/tools/build_jobs.sh") || exit 2
cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DPRUNE_FUZZ=ON \
  -DPRUNE_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 2
nice cmake --build "$build" -j"$jobs" --target "${targets[@]}" >/dev/null || exit 2
# The rustc comparisons use an ordinary build of the front end's command-line checker.
cmake -S "$top" -B "$out/release" -DPRUNE_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null &&
  nice cmake --build "$out/release" -j"$jobs" --target syntax_check prune_fields >/dev/null || exit 2

mkdir -p "$out/logs"
seeds=$out/seeds
rm -rf "$seeds"
python3 "$top/tools/fuzz/build_corpus.py" "$seeds" || exit 2

# Whatever ASan and UBSan report is a finding; a deep stack is the tool's own (big_stack.h).
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=0
compare_with_rustc() {
  python3 "$top/tools/fuzz/corpus_vs_rustc.py" "$out/release/syntax_check" --jobs "$jobs" "$@"
}
if ! compare_with_rustc --strict "$out/disagreements/regressions" "$top/tests/fuzz/regressions/rustc" \
  >"$out/logs/rustc-regressions.log" 2>&1; then
  echo "tests/fuzz/regressions/rustc: the front end and rustc disagree; see $out/logs/rustc-regressions.log" >&2
  failed=1
fi

# One target: replays its regressions, then fuzzes; prints one summary line, and faults on
# standard error. Returns non-zero on a fault.
fuzz_one() {
  local target=$1 name=${1#fuzz_} failed=0
  local corpus artifacts log inputs max_len status summary executions regressions
  corpus=$out/corpus/$target
  artifacts=$out/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  log=$out/logs/$target-$(date +%Y%m%d-%H%M%S).log

  # Replay first: a fixed fault must stay fixed.
  regressions=("$top/tests/fuzz/regressions/$name"/*)
  if [ -e "${regressions[0]}" ]; then
    if ! "$build/$target" -timeout=60 -rss_limit_mb=4096 "${regressions[@]}" >"$log.replay" 2>&1; then
      echo "$target: a regression input fails again; see $log.replay" >&2
      failed=1
    fi
  fi

  if [ "$target" = fuzz_prune_tokens ]; then
    inputs=("$corpus")
    # git keeps no empty directories: the regression folder exists only once it holds a case.
    [ -d "$top/tests/fuzz/regressions/prune_tokens" ] &&
      inputs+=("$top/tests/fuzz/regressions/prune_tokens")
    max_len=2048
  else
    inputs=("$corpus" "$seeds")
    max_len=65536
  fi
  # -timeout catches inputs that take far longer than their size warrants; the
  # RSS limit leaves room for ASan's shadow memory.
  nice "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -max_len=$max_len -dict="$top/tests/fuzz/rust.dict" -use_value_profile=1 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "${inputs[@]}" >"$log" 2>&1
  status=$?
  summary=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -1)
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "$target: exit $status, ${executions:-?} executions; last: ${summary:-none}; log $log"
  if [ $status -ne 0 ]; then
    echo "$target: FAULT: $(grep -m1 -E 'ERROR|fuzz check failed|Test unit written' "$log")" >&2
    failed=1
  fi
  return $failed
}

# The targets run side by side: on a machine with fewer cores than targets each gets less CPU
# in its minute, but the stage takes a minute, not one per target.
pids=()
for target in "${targets[@]}"; do
  fuzz_one "$target" >"$out/logs/$target.summary" 2>"$out/logs/$target.faults" &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || failed=1
  cat "$out/logs/${targets[$i]}.summary"
  cat "$out/logs/${targets[$i]}.faults" >&2
done

if [ $compare -eq 1 ]; then
  for target in "${targets[@]}"; do
    [ "$target" != fuzz_prune_tokens ] || continue
    echo "$target corpus against rustc ($out/disagreements/$target):"
    compare_with_rustc "$out/disagreements/$target" "$out/corpus/$target" | sed 's/^/  /'
  done
fi
exit $failed
