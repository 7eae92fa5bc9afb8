#!/usr/bin/env bash
# Times `tovo search QUERY --json` against `curl -s URL | jq .` and bare
# `curl -s URL > /dev/null` for answers of 1 KiB, 1 MiB and 16 MiB (median of
# repeated runs) and prints the ratios. Usage: bench/search_vs_curl.sh [build dir] [runs]
set -euo pipefail
build="${1:-build/release}"
runs="${2:-21}"
tovo="$build/tovo"
server="$build/bench/bench_registry"
[ -x "$tovo" ] && [ -x "$server" ] || { echo "build $build first (cmake --preset release)"; exit 1; }

fifo=$(mktemp -u)
mkfifo "$fifo"
"$server" >"$fifo" &
pid=$!
trap 'kill $pid 2>/dev/null; rm -f "$fifo"' EXIT
read -r port <"$fifo"
origin="http://127.0.0.1:$port"

# Median wall time in milliseconds of running "$@" $runs times.
median_ms() {
  local times=()
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]/1000}'
}

printf '%-6s %10s %12s %10s %14s %14s\n' size tovo_ms curl_jq_ms curl_ms tovo/curl_jq tovo/curl
for size in 1k 1m 16m; do
  url="$origin/search?q=$size"
  t_tovo=$(median_ms env TOVO_URL="$origin" "$tovo" search "$size" --json)
  t_jq=$(median_ms sh -c "curl -s '$url' | jq . >/dev/null")
  t_curl=$(median_ms curl -s "$url" -o /dev/null)
  printf '%-6s %10s %12s %10s %14s %14s\n' "$size" "$t_tovo" "$t_jq" "$t_curl" \
    "$(awk -v a="$t_tovo" -v b="$t_jq" 'BEGIN{printf "%.2f", a/b}')" \
    "$(awk -v a="$t_tovo" -v b="$t_curl" 'BEGIN{printf "%.2f", a/b}')"
done
echo "targets: tovo/curl_jq < 1 at every size; tovo/curl <= 1.5 up to 1m"
