#!/usr/bin/env bash
# Fresh machine: installs the dependencies, builds tovo and tovo-agent, installs both.
# Usage: scripts/setup.sh [install prefix, default /usr/local]
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="${1:-/usr/local}"
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ] && [ ! -w "$prefix" ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" cmake --install build/release --prefix "$prefix"
