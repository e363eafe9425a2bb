#!/usr/bin/env bash
# Builds and runs every test three times: a release build, a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and one with ThreadSanitizer
# (files are read and pruned on a second thread). Stops at the first failure.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
jobs=${JOBS:-2}

# Tests that compare with the compiler's parser look for rustc on PATH and skip without it.
if ! command -v rustc >/dev/null && [ -x "$HOME/.cargo/bin/rustc" ]; then
  export PATH="$PATH:$HOME/.cargo/bin"
fi

run_tests() {
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure --timeout 1800
}

run_tests "$build"
# The front end against the compiler's parser on a small sample (skipped without rustc).
python3 "$top/tools/fidelity/test_fidelity.py"
"$top/tools/fidelity/run" --quick --strict --build-dir "$build"
run_tests "$build-sanitize" -DPRUNE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" \
  run_tests "$build-tsan" -DPRUNE_SANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Each libFuzzer target for about a minute, where clang is available.
if command -v clang++ >/dev/null; then
  FUZZ_DIR="$build-fuzz" "$top/tools/fuzz.sh" --ci
fi
