#!/usr/bin/env bash
# Everything CI checks, stopping at the first failure: the C++ files against .clang-format; a
# release build and its tests; its Debian package, unpacked and run on the sample tree; the
# fidelity harness's own tests and a sample of the front end against rustc's parser; the tests
# again with AddressSanitizer and UndefinedBehaviorSanitizer, and with ThreadSanitizer (files
# are read and pruned on worker threads); each libFuzzer target for about a minute. What is
# missing is installed first where apt can be used. A stage that cannot run here (no rustc, no
# clang, no dpkg-dev) is skipped with one line on standard error. Builds and tests run one job
# per CPU this process may use; JOBS=N sets another number.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
# One job per CPU this process may use; JOBS lowers (or raises) it.
jobs=$("$top/tools/build_jobs.sh")
export JOBS=$jobs

# rustup puts rustc in ~/.cargo/bin, which is often not on PATH.
if ! command -v rustc >/dev/null && [ -x "$HOME/.cargo/bin/rustc" ]; then
  export PATH="$PATH:$HOME/.cargo/bin"
fi

"$top/tools/install_missing.sh" test
"$top/tools/check_format.sh"
"$top/tools/check_layers.sh"

# Tests on explicitly, whatever an earlier configure of the directory cached; a build without
# tests must fail here, not pass with "No tests were found".
run_tests() {
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" -DPRUNE_BUILD_TESTS=ON "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --no-tests=error --timeout 1800
}

run_tests "$build" -DCMAKE_BUILD_TYPE=Release -DPRUNE_SANITIZE=OFF -DPRUNE_SANITIZE_THREAD=OFF

if why=$("$top/tools/install_missing.sh" --can package); then
  "$top/tools/check_package.sh" "$build"
else
  echo "test.sh: skipped the Debian package: $why" >&2
fi

python3 "$top/tools/fidelity/test_fidelity.py"
if why=$("$top/tools/install_missing.sh" --can fidelity); then
  "$top/tools/fidelity/run" --quick --strict --build-dir "$build" --jobs "$jobs"
else
  echo "test.sh: skipped the fidelity sample against rustc: $why" >&2
fi

run_tests "$build-sanitize" -DPRUNE_SANITIZE=ON -DPRUNE_SANITIZE_THREAD=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" \
  run_tests "$build-tsan" -DPRUNE_SANITIZE=OFF -DPRUNE_SANITIZE_THREAD=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo

if why=$("$top/tools/install_missing.sh" --can fuzz); then
  FUZZ_DIR="$build-fuzz" "$top/tools/fuzz.sh" --ci
else
  echo "test.sh: skipped the fuzz targets: $why" >&2
fi
