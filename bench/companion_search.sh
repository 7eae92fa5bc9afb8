#!/usr/bin/env bash
# Whole-process `tovo-agent search Q` with a stand-in client that answers at once,
# against running that stand-in alone with the same arguments; median of repeated
# runs of each, interleaved, in one run. Target: the companion adds at most 1 ms.
# A third row, tovo-agent stopping after its configuration load, splits the
# difference into the companion's own start-up and the runner's share.
# Usage: bench/companion_search.sh [path/to/tovo-agent] [runs]
set -euo pipefail

agent=${1:-build/release/tovo-agent}
runs=${2:-200}
[[ -x $agent ]] || { echo "no executable at $agent" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dir=$work/home/.config/tovo-agent
mkdir -p "$dir"
chmod 700 "$dir"
standin=$work/standin
printf '#!/bin/sh\nprintf '"'"'{\\n  "hits": []\\n}\\n'"'"'\n' >"$standin"
chmod 700 "$standin"
printf '%s\n' '{"mode":"manual","registry":"https://registry.example","tovo_bin":"'"$standin"'","private_terms":["acme"],"documentation_hosts":["docs.example"]}' >"$dir/config.json"
chmod 600 "$dir/config.json"

out=$(env -i HOME="$work/home" "$agent" search retry)
[[ $out == '{"hits":[]}' ]] || { echo "unexpected answer: $out" >&2; exit 1; }

# Microseconds since the epoch: bash's own clock (no process per sample), else date.
if [[ -n ${EPOCHREALTIME:-} ]]; then
  clock() { local t=${EPOCHREALTIME/[.,]/}; REPLY=$((10#$t)); }
else
  clock() { REPLY=$(($(date +%s%N) / 1000)); }
fi

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

agent_us=() child_us=() load_us=()
for ((i = 0; i < runs; i++)); do
  clock; start=$REPLY
  env -i HOME="$work/home" "$agent" search retry >/dev/null
  clock; agent_us+=($((REPLY - start)))
  clock; start=$REPLY
  env -i HOME="$work/home" "$standin" search retry --json --timeout 10s >/dev/null
  clock; child_us+=($((REPLY - start)))
  clock; start=$REPLY
  env -i HOME="$work/home" "$agent" bogus >/dev/null 2>&1 || true
  clock; load_us+=($((REPLY - start)))
done
a=$(median "${agent_us[@]}")
c=$(median "${child_us[@]}")
l=$(median "${load_us[@]}")
echo "median of $runs runs (microseconds)"
printf '%-28s %8s\n' "stand-in client alone" "$c"
printf '%-28s %8s\n' "tovo-agent search" "$a"
printf '%-28s %8s\n' "added by the companion" $((a - c))
# The same start-up and configuration load without a client run: what is left of
# the difference is the runner's own share.
printf '%-28s %8s\n' "tovo-agent, no client run" "$l"
printf '%-28s %8s\n' "runner's own share" $((a - c - l))
