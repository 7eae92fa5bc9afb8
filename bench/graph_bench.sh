#!/usr/bin/env bash
# Times `tovo resolve` and `tovo pull` of resolved graphs of 10, 1,000 and 10,000
# recipes served by tovo-test-registry (a generated chain; the recipe N from the
# end of the chain has a closure of N nodes), median of repeated runs, and prints
# the per-node cost of the small and the large graph side by side.
# Usage: bench/graph_bench.sh [build dir] [runs]
set -euo pipefail
build="${1:-build/release}"
runs="${2:-7}"
tovo="$build/tovo"
server="$build/tests/tovo-test-registry"
[ -x "$tovo" ] && [ -x "$server" ] || { echo "build $build first (cmake --preset release)"; exit 1; }

chain=10000
work=$(mktemp -d)
fifo="$work/fifo"
mkfifo "$fifo"
"$server" 0 --generate "$chain" >"$fifo" &
pid=$!
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT
read -r line <"$fifo"
origin="${line##* }"
export TOVO_URL="$origin"

# Median wall time in milliseconds of running "$@" $runs times; $before runs
# (unmeasured) ahead of each run.
before=true
median_ms() {
  local times=()
  for _ in $(seq "$runs"); do
    eval "$before"
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]/1000}'
}

declare -A resolve_ms pull_ms bytes
for n in 10 1000 10000; do
  ref="bench/r-$((chain - n))@1"
  "$tovo" resolve "$ref" >"$work/manifest.json"  # warms the registry's cache
  bytes[$n]=$(wc -c <"$work/manifest.json")
  before=true
  resolve_ms[$n]=$(median_ms "$tovo" resolve "$ref")
  before="rm -rf '$work/bundle'"
  pull_ms[$n]=$(median_ms "$tovo" pull "$ref" --out "$work/bundle")
  files=$(find "$work/bundle" -type f | wc -l)
  [ "$files" -eq $((n + 1)) ] || { echo "pull of $n nodes wrote $files files"; exit 1; }
done

printf '%-7s %14s %12s %10s %16s %13s\n' nodes manifest_bytes resolve_ms pull_ms resolve_us/node pull_us/node
for n in 10 1000 10000; do
  printf '%-7s %14s %12s %10s %16s %13s\n' "$n" "${bytes[$n]}" "${resolve_ms[$n]}" "${pull_ms[$n]}" \
    "$(awk -v t="${resolve_ms[$n]}" -v n="$n" 'BEGIN{printf "%.1f", t*1000/n}')" \
    "$(awk -v t="${pull_ms[$n]}" -v n="$n" 'BEGIN{printf "%.1f", t*1000/n}')"
done
awk -v r10="${resolve_ms[10]}" -v r1="${resolve_ms[10000]}" -v p10="${pull_ms[10]}" -v p1="${pull_ms[10000]}" \
  'BEGIN{printf "10 vs 10,000 nodes: resolve %.2f ms vs %.2f ms (x%.0f), pull %.2f ms vs %.2f ms (x%.0f); linear would be x1000\n", r10, r1, r1/r10, p10, p1, p1/p10}'
awk -v p="${pull_ms[1000]}" 'BEGIN{ if (p >= 1000) { print "pull of 1,000 nodes took " p " ms (target: under 1 s)"; exit 1 } }'
