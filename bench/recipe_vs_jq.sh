#!/usr/bin/env bash
# Decoding and hashing a 1 MiB recipe (JSON and YAML) as a whole process against
# `jq -cS .` on the same recipe's JSON bytes, side by side: the recipe section of
# bench/whole_process.sh. (The in-process benchmarks of the canonical step are in
# recipe_bench.)
#
#   bench/recipe_vs_jq.sh [build-dir]     (default: build/release)
exec "$(dirname "$0")/whole_process.sh" "${1:-$(dirname "$0")/../build/release}" recipe
