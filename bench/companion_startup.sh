#!/usr/bin/env bash
# Whole-process start-up time of tovo-agent, median of repeated runs, against `true`:
#   help (no configuration), a configuration error, and a valid configuration
#   (which loads everything and then stops at an unknown command word).
# Every command runs under `env -i`, so the overhead is the same for all rows and
# the "net" column subtracts the `true` row. Target: a valid configuration < 5 ms.
# Usage: bench/companion_startup.sh [path/to/tovo-agent] [runs]
set -euo pipefail

agent=${1:-build/release/tovo-agent}
runs=${2:-200}
[[ -x $agent ]] || { echo "no executable at $agent" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dir=$work/home/.config/tovo-agent
mkdir -p "$dir"
chmod 700 "$dir"
printf '%s\n' '{"mode":"manual","registry":"https://registry.example","tovo_bin":"/usr/local/bin/tovo","private_terms":["acme"],"documentation_hosts":["docs.example"]}' >"$dir/config.json"
printf 'TOVO_URL=https://registry.example\nTOVO_TOKEN=\n' >"$dir/production.env"
chmod 600 "$dir/config.json" "$dir/production.env"

# Microseconds since the epoch: bash's own clock (no process per sample), else date.
if [[ -n ${EPOCHREALTIME:-} ]]; then
  clock() { local t=${EPOCHREALTIME/[.,]/}; REPLY=$((10#$t)); }
else
  clock() { REPLY=$(($(date +%s%N) / 1000)); }
fi

# Median wall time in microseconds of `runs` runs of the given command, in REPLY.
median_us() {
  local samples=() start
  for ((i = 0; i < runs; i++)); do
    clock; start=$REPLY
    "$@" >/dev/null 2>&1 || true
    clock; samples+=($((REPLY - start)))
  done
  REPLY=$(printf '%s\n' "${samples[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
}

median_us env -i /bin/true
base=$REPLY
echo "median of $runs runs (microseconds)"
printf '%-22s %8s %8s\n' "" "wall" "net"
printf '%-22s %8s %8s\n' "true" "$base" 0
row() {
  local name=$1; shift
  median_us "$@"
  printf '%-22s %8s %8s\n' "$name" "$REPLY" $((REPLY - base))
}
row "help" env -i "$agent" help
row "configuration error" env -i HOME="$work/missing" "$agent" search q
row "valid configuration" env -i HOME="$work/home" "$agent" bogus
