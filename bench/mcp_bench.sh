#!/usr/bin/env bash
# Speed of tovo-agent mcp, in one run: 10,000 ping and 10,000 tools/list requests one
# at a time against a floor server and a server on the MCP TypeScript SDK, the first
# answer after the start of the process, and a tools/call of search against its
# stand-in client run alone. Prints the figures and the ratios.
# Usage: bench/mcp_bench.sh [build directory, default build/release] [requests]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
requests=${2:-10000}
for f in "$build/tovo-agent" "$build/bench/mcp_driver" "$build/bench/mcp_floor" "$build/bench/standin_client"; do
  [[ -x $f ]] || { echo "no executable at $f (build the release preset first)" >&2; exit 1; }
done
scripts/interop-deps.sh >/dev/null  # linked into the build tree as interop/node_modules

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dir=$work/home/.config/tovo-agent
mkdir -p "$dir"
chmod 700 "$dir"
printf '{"mode":"manual","registry":"https://registry.example","tovo_bin":"%s","private_terms":["acme"],"documentation_hosts":["docs.example"]}' \
  "$(realpath "$build/bench/standin_client")" >"$dir/config.json"
chmod 600 "$dir/config.json"

HOME=$work/home TMPDIR=$work "$build/bench/mcp_driver" "$(realpath "$build/tovo-agent")" \
  "$(realpath "$build/bench/mcp_floor")" "$(realpath "$build/interop/sdk_server.mjs")" \
  "$(realpath "$build/bench/standin_client")" "$requests"
