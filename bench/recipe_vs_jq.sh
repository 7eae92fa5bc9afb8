#!/usr/bin/env bash
# Canonical form of a 1 MiB JSON recipe against `jq -cS .` on the same file.
#
#   bench/recipe_vs_jq.sh [build-dir]     (default: build/release, configured if missing)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
runs=${RUNS:-11}

if [[ ! -x $build/bench/recipe_bench ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOVO_BENCH=ON -DTOVO_TESTS=OFF >/dev/null
  cmake --build "$build" --target recipe_bench -j"$(nproc)" >/dev/null
fi
command -v jq >/dev/null || { echo "recipe_vs_jq: jq not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$work/recipe.json
RECIPE_BENCH_WRITE_JSON=$input "$build/bench/recipe_bench"
echo "input: $(wc -c <"$input") bytes"

# Median wall time of `jq -cS .` in milliseconds.
times=()
for ((i = 0; i < runs; i++)); do
  start=$(date +%s%N)
  jq -cS . "$input" >/dev/null
  end=$(date +%s%N)
  times+=($(((end - start) / 1000)))
done
jq_us=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
echo "jq -cS .: median of $runs runs: $((jq_us / 1000)).$(printf '%03d' $((jq_us % 1000))) ms"

"$build/bench/recipe_bench" --benchmark_out="$work/bench.json" --benchmark_out_format=json
ours_ms=$(jq -r '.benchmarks[] | select(.name == "BM_Canonical/json_1MiB") | .real_time' "$work/bench.json")
awk -v jq="$jq_us" -v ours="$ours_ms" 'BEGIN {
  printf "Canonical of the 1 MiB JSON recipe: %.2f ms; jq -cS .: %.2f ms; %.1fx faster\n",
    ours, jq / 1000, (jq / 1000) / ours }'
