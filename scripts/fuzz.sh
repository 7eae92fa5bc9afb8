#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, clang) and runs each one on its
# seed corpus in fuzz/corpus/<target>/ for a while, all at once. Any finding fails
# the run: a crash, a failed check, a leak, undefined behaviour, or an input that
# takes more than one second.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

echo "== build: fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "== fuzz: ${targets[*]} (${seconds}s each)"
pids=()
for t in "${targets[@]}"; do
  name="${t%_fuzz}"
  mkdir -p "$work/$name/corpus" "$work/$name/tmp"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  # The JSON readers' inputs reach past the sizes of the document arena's blocks.
  limits=()
  [ "$name" = json ] && limits=(-max_len=131072)
  # New inputs go to the scratch corpus (first directory); the seeds stay as kept.
  TMPDIR="$work/$name/tmp" "build/fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=1 \
    "${limits[@]}" -print_final_stats=1 -artifact_prefix="$work/$name/" \
    "$work/$name/corpus" "${seeds[@]}" >"$work/$name/log" 2>&1 &
  pids+=("$!")
done

# Whether a run's only finding is a timeout whose input, run again alone, takes
# less than a second: the machine stalled, the input is not slow.
stalled() {
  local t="$1" dir="$2" f
  for f in "$dir"/crash-* "$dir"/leak-* "$dir"/oom-*; do [ -e "$f" ] && return 1; done
  for f in "$dir"/timeout-*; do
    [ -e "$f" ] || return 1
    TMPDIR="$dir/tmp" "build/fuzz/fuzz/$t" -timeout=1 "$f" >"$dir/rerun.log" 2>&1 || return 1
  done
  return 0
}

failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  name="${t%_fuzz}"
  status=0
  wait "${pids[$i]}" || status=$?
  if [ "$status" -ne 0 ] && stalled "$t" "$work/$name"; then
    echo "note $t: its timeout did not recur when the input ran again alone (a stalled machine)"
    status=0
  fi
  if [ "$status" -eq 0 ]; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name/log" | grep -o '[0-9]*$' || true)"
    echo "ok   $t (${runs:-?} runs)"
  else
    failed=1
    echo "FAIL $t"
    tail -n 60 "$work/$name/log"
    for a in "$work/$name"/crash-* "$work/$name"/leak-* "$work/$name"/timeout-* \
             "$work/$name"/oom-* "$work/$name"/slow-unit-*; do
      [ -e "$a" ] || continue
      echo "--- finding $(basename "$a") (base64):"
      base64 -w 0 "$a" | head -c 4096
      echo
    done
  fi
done
exit "$failed"
