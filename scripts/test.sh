#!/usr/bin/env bash
# Checks the format of every tracked C++ file, then runs every test twice: in a
# normal build and in an AddressSanitizer + UndefinedBehaviorSanitizer build (any
# sanitizer report fails the run); then the tests that run code on several threads
# in a ThreadSanitizer build of just their programs, and each fuzz target for a
# minute on its seed corpus. Warnings are errors here.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs="$(nproc)"

echo "== format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

run_suite() {
  local preset="$1"
  echo "== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  echo "== test: $preset"
  ctest --preset "$preset" -j"$jobs" --timeout 600
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite ci
run_suite ci-asan
# The ThreadSanitizer of GCC 12 cannot lay out its shadow memory under the wide
# address randomisation of newer kernels; the suite runs with randomisation off.
echo "== build: ci-tsan"
cmake --preset ci-tsan >/dev/null
cmake --build --preset ci-tsan -j"$jobs"
echo "== test: ci-tsan"
setarch "$(uname -m)" -R ctest --preset ci-tsan -j"$jobs" --timeout 600
scripts/fuzz.sh 60
echo "all test builds passed"
