#!/usr/bin/env bash
# `tovo search Q --json` against bare curl and against `curl | jq .` for answers of
# 1 KiB, 1 MiB and 16 MiB, side by side: the search section of bench/whole_process.sh.
#
#   bench/search_vs_curl.sh [build dir]   (default: build/release; RUNS=N paired runs)
exec "$(dirname "$0")/whole_process.sh" "${1:-$(dirname "$0")/../build/release}" search
