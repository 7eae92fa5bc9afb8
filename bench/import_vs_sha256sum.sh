#!/usr/bin/env bash
# Times `tovo import DIR` (preview) of lesson packs at the limits against a local
# registry, next to the floor of hashing and encoding the same files once
# (`sha256sum` of every file, then `base64` of all of them, in one run), median of
# repeated runs, and prints the ratio. Two packs, each the shipped pack plus
# random filler files up to 256 files:
#   sendable  about 12 MiB, the most whose base64 request still fits in 16 MiB;
#   16mib     exactly 16 MiB, which passes every pack check and then fails with
#             "request exceeds 16 MiB" before anything is sent.
# Usage: bench/import_vs_sha256sum.sh [build dir] [runs]
set -euo pipefail
build="${1:-build/release}"
runs="${2:-11}"
tovo="$build/tovo"
server="$build/bench/import_sink"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
pack="$source_dir/packs/lorekeep-lessons"
[ -x "$tovo" ] && [ -x "$server" ] || { echo "build $build first (cmake --preset release)"; exit 1; }

work=$(mktemp -d)
fifo="$work/fifo"
mkfifo "$fifo"
"$server" >"$fifo" &
pid=$!
trap 'kill $pid 2>/dev/null; rm -rf "$work"' EXIT
read -r port <"$fifo"
export TOVO_URL="http://127.0.0.1:$port"

# make_pack DIR TOTAL_BYTES: the shipped pack plus filler files, 256 files in all.
make_pack() {
  local dir="$1" total="$2"
  cp -r "$pack" "$dir"
  local have count size
  have=$(find "$dir" -type f -printf '%s\n' | awk '{s+=$1} END {print s}')
  count=$(( 256 - $(find "$dir" -type f | wc -l) ))
  size=$(( (total - have) / count ))
  mkdir -p "$dir/filler"
  head -c $(( size * count )) /dev/urandom | split -a 3 -d -b "$size" - "$dir/filler/f"
  # The last file takes the remainder, so the total is exact.
  head -c $(( total - have - size * count )) /dev/urandom >>"$dir/filler/f$(printf '%03d' $(( count - 1 )))"
}

# Median wall time in milliseconds of running "$@" $runs times.
median_ms() {
  local times=()
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]/1000}'
}

floor() {
  find "$1" -type f -print0 | xargs -0 sha256sum >/dev/null
  find "$1" -type f -print0 | xargs -0 cat | base64 -w0 >/dev/null
}

make_pack "$work/sendable" 12450000
make_pack "$work/16mib" 16777216
# Both must pass every pack check; only the second is too large to send.
"$tovo" import "$work/sendable" >/dev/null
out=$("$tovo" import "$work/16mib" 2>&1 || true)
[ "$out" = "request exceeds 16 MiB" ] || { echo "unexpected: $out"; exit 1; }

printf '%-9s %6s %10s %10s %9s %12s\n' pack files bytes tovo_ms floor_ms tovo/floor
for name in sendable 16mib; do
  dir="$work/$name"
  t_tovo=$(median_ms "$tovo" import "$dir")
  t_floor=$(median_ms floor "$dir")
  printf '%-9s %6s %10s %10s %9s %12s\n' "$name" "$(find "$dir" -type f | wc -l)" \
    "$(find "$dir" -type f -printf '%s\n' | awk '{s+=$1} END {print s}')" "$t_tovo" "$t_floor" \
    "$(awk -v a="$t_tovo" -v b="$t_floor" 'BEGIN{printf "%.2f", a/b}')"
done
echo "target: tovo/floor <= 2"
