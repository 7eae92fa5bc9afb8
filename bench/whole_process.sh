#!/usr/bin/env bash
# Whole processes side by side: every row times tovo and its peer in the same run,
# alternating which goes first, and prints both medians, the ratio tovo/peer, the
# target and whether it is met.
#
#   bench/whole_process.sh [build dir] [section...]
#
# Sections (all by default):
#   search   `tovo search Q --json` at 1 KiB, 1 MiB and 16 MiB against bare curl and
#            against `curl | jq .`
#   memory   peak resident memory of those runs against the body size, and of every
#            command that reads an answer in the worst shapes of 16 MiB: tiny values
#            and {} in arrays and lists, empty strings, one long string that prints
#            six times larger; every such row must stay within 12 times the body
#   resolve  `tovo resolve` of 10 and 10,000 nodes against a bare curl POST of the
#            same request
#   recipe   decoding and hashing a 1 MiB recipe (JSON and YAML) against `jq -cS .`
#            on the JSON bytes of the same recipe
# RUNS=N paired runs per row (default 13); MEMORY_RUNS=N runs per memory row (default 3).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
shift || true
sections=("$@")
[ ${#sections[@]} -gt 0 ] || sections=(search memory resolve recipe)
runs=${RUNS:-13}
memory_runs=${MEMORY_RUNS:-3}

tovo=$build/tovo
server=$build/bench/bench_registry
hasher=$build/bench/recipe_hash
writer=$build/bench/recipe_bench
for exe in "$tovo" "$server" "$hasher" "$writer"; do
  [ -x "$exe" ] || { echo "whole_process: $exe missing; build $build first (cmake --preset release)" >&2; exit 1; }
done
for tool in curl jq /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "whole_process: $tool missing (scripts/deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

wants() {
  local s
  for s in "${sections[@]}"; do [ "$s" = "$1" ] && return 0; done
  return 1
}

start_registry() {
  [ -n "$pid" ] && return
  mkfifo "$work/fifo"
  "$server" >"$work/fifo" &
  pid=$!
  local port
  read -r port <"$work/fifo"
  origin="http://127.0.0.1:$port"
  export TOVO_URL=$origin
}

# Milliseconds of wall time and of processor time (user and system, every process
# of the command) that "$@" takes, its output discarded.
measure() {
  local TIMEFORMAT='%3R %3U %3S' t
  t=$({ time "$@" >/dev/null 2>&1; } 2>&1) || true
  awk -v t="$t" 'BEGIN { split(t, f, " "); printf "%d %d\n", f[1] * 1000 + 0.5, (f[2] + f[3]) * 1000 + 0.5 }'
}

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

row_header() {
  printf '\n%s\n%-48s %11s %11s %7s %8s  %-7s %s\n' "$1" work tovo peer ratio target verdict \
    "cpu ms: tovo peer ratio"
}

# Times the commands "ours" and "peer" (shell functions) `runs` times each, in pairs
# that alternate which goes first, after one unmeasured run of each. Prints the
# median wall times, their ratio and the verdict against `limit` (the ratio must not
# exceed it; "-" for no target), then the median processor times and their ratio.
paired() {
  local label=$1 ours=$2 peer=$3 limit=$4
  local wa=() wb=() ca=() cb=() i m
  "$ours" >/dev/null 2>&1 || true
  "$peer" >/dev/null 2>&1 || true
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
      read -ra m < <(measure "$ours"); wa+=("${m[0]}"); ca+=("${m[1]}")
      read -ra m < <(measure "$peer"); wb+=("${m[0]}"); cb+=("${m[1]}")
    else
      read -ra m < <(measure "$peer"); wb+=("${m[0]}"); cb+=("${m[1]}")
      read -ra m < <(measure "$ours"); wa+=("${m[0]}"); ca+=("${m[1]}")
    fi
  done
  awk -v l="$label" -v t="$limit" \
    -v a="$(printf '%s\n' "${wa[@]}" | median)" -v b="$(printf '%s\n' "${wb[@]}" | median)" \
    -v c="$(printf '%s\n' "${ca[@]}" | median)" -v d="$(printf '%s\n' "${cb[@]}" | median)" 'BEGIN {
    r = a / (b > 0 ? b : 1)
    v = t == "-" ? "-" : (r <= t ? "met" : "MISSED")
    printf "%-48s %8d ms %8d ms %7.2f %8s  %-7s %5d %5d %6.2f\n", l, a, b, r,
      t == "-" ? "-" : "<=" t, v, c, d, c / (d > 0 ? d : 1)
  }'
}

# Peak resident memory in KiB of "$@" (median of memory_runs runs).
peak_kib() {
  local i m=()
  for ((i = 0; i < memory_runs; i++)); do
    /usr/bin/time -v -o "$work/time" "$@" >/dev/null 2>&1 || true
    m+=("$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")")
  done
  printf '%s\n' "${m[@]}" | median
}

# Prints one memory row: tovo's peak and the body in MiB, their ratio and the
# verdict against `limit`; `jq_kib` is jq's peak on the same body, for reference.
memory_row() {
  local label=$1 ours_kib=$2 body_bytes=$3 limit=$4 jq_kib=$5
  awk -v l="$label" -v a="$ours_kib" -v b="$body_bytes" -v t="$limit" -v j="$jq_kib" 'BEGIN {
    am = a / 1024; bm = b / 1048576; r = am / bm
    v = t == "-" ? "-" : (r <= t ? "met" : "MISSED")
    printf "%-48s %7.1f MiB %7.2f MiB %8.1f %8s  %-7s (jq . %.1f MiB)\n", l, am, bm, r,
      t == "-" ? "-" : "<=" t, v, j / 1024
  }'
}

url_of() { echo "$origin/search?q=$1"; }

if wants search; then
  start_registry
  row_header "search --json against bare curl and against curl | jq . (RUNS=$runs)"
  for size in 1k 1m 16m; do
    url=$(url_of "$size")
    eval "ours() { \"$tovo\" search $size --json; }"
    eval "curl_bare() { curl -s '$url' -o /dev/null; }"
    eval "curl_jq() { curl -s '$url' | jq .; }"
    case $size in 1m) limit=1.5 ;; 16m) limit=3 ;; *) limit=- ;; esac
    paired "search $size vs curl" ours curl_bare "$limit"
    paired "search $size vs curl | jq ." ours curl_jq 1
  done
fi

if wants memory; then
  start_registry
  printf '\n%s\n%-48s %11s %11s %7s %8s  %s\n' \
    "peak memory against the body (median of $memory_runs; targets at 16 MiB)" \
    work tovo body ratio target verdict
  for size in 1k 1m 16m tiny; do
    url=$(url_of "$size")
    curl -s "$url" -o "$work/body"
    body=$(stat -c %s "$work/body")
    case $size in 16m) limit=4 ;; tiny) limit=12 ;; *) limit=- ;; esac
    label="search $size"
    [ "$size" = tiny ] && label="search 16m of tiny hits"
    memory_row "$label" "$(peak_kib "$tovo" search "$size" --json)" "$body" "$limit" \
      "$(peak_kib jq . "$work/body")"
  done
  # The worst shapes: each row is the command, the request that fetches its body
  # (method, path, body) and the target.
  post() { curl -s -X POST -H 'Content-Type: application/json' --data-binary "$2" "$origin$1"; }
  get() { curl -s "$origin$1"; }
  shape_row() {
    local label=$1 fetch=$2 limit=$3
    shift 3
    eval "$fetch" >"$work/body"
    memory_row "$label" "$(peak_kib "$tovo" "$@")" "$(stat -c %s "$work/body")" "$limit" \
      "$(peak_kib jq . "$work/body")"
  }
  shape_row "search 16m string of < (printed 6x)" "get '/search?q=long'" 12 search long --json
  shape_row "search (plain) 16m string of DEL (shown 6x)" "get '/search?q=del'" 12 search del
  shape_row "error message 16m of DEL (shown 6x)" "get /short/error" 12 explain error
  shape_row "resolve 16m of {} edges" \
    "post /resolve '{\"ref\":\"recipe://bench/edges@1\"}'" 12 resolve bench/edges@1
  shape_row "resolve 16m of {} nodes" \
    "post /resolve '{\"ref\":\"recipe://bench/nodes@1\"}'" 12 resolve bench/nodes@1
  shape_row "resolve 16m of \"\" roots" \
    "post /resolve '{\"ref\":\"recipe://bench/roots@1\"}'" 12 resolve bench/roots@1
  shape_row "explain 16m of tiny values" "get /short/tiny" 12 explain tiny
  shape_row "inspect 16m of {} values" "get /recipes/inspect" 12 inspect bench/x@1
  shape_row "context --json 16m of {} sections" "post /context '{}'" 12 \
    context bench/r-9990@1 --json
  shape_row "resolve 10,000 nodes" \
    "post /resolve '{\"ref\":\"recipe://bench/r-0@1\"}'" 4 resolve bench/r-0@1
fi

if wants resolve; then
  start_registry
  row_header "resolve against a bare curl POST of the same request (RUNS=$runs)"
  for n in 10 10000; do
    ref="bench/r-$((10000 - n))@1"
    request="{\"ref\":\"recipe://$ref\"}"
    eval "ours() { \"$tovo\" resolve $ref; }"
    eval "curl_post() { curl -s -X POST -H 'Content-Type: application/json' \
      --data-binary '$request' '$origin/resolve' -o /dev/null; }"
    case $n in 10000) limit=4 ;; *) limit=- ;; esac
    # The registry caches each answer: the unmeasured first runs fill the cache.
    paired "resolve $n nodes vs curl POST" ours curl_post "$limit"
  done
fi

if wants recipe; then
  RECIPE_BENCH_WRITE_JSON=$work/recipe.json "$writer"
  RECIPE_BENCH_WRITE_YAML=$work/recipe.yaml "$writer"
  printf '{"id":"a","version":1,"kind":"pattern","intent":"x"}' >"$work/small.json"
  row_header "decode and hash a local recipe against jq -cS . on the JSON bytes (RUNS=$runs)"
  eval "json_ours() { \"$hasher\" '$work/recipe.json'; }"
  eval "yaml_ours() { \"$hasher\" '$work/recipe.yaml'; }"
  eval "small_ours() { \"$hasher\" '$work/small.json'; }"
  eval "jq_json() { jq -cS . '$work/recipe.json'; }"
  eval "jq_small() { jq -cS . '$work/small.json'; }"
  paired "recipe json $(($(stat -c %s "$work/recipe.json") / 1024)) KiB vs jq -cS ." \
    json_ours jq_json 0.33
  paired "recipe yaml $(($(stat -c %s "$work/recipe.yaml") / 1024)) KiB vs jq -cS . (json)" \
    yaml_ours jq_json 0.33
  paired "recipe of 52 bytes vs jq -cS . (start-up)" small_ours jq_small -
  # What starting any process costs here, for reading the rows above.
  floor() { /bin/true; }
  paired "recipe of 52 bytes vs /bin/true (floor)" small_ours floor -
fi
