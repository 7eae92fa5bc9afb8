#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need (non-interactive),
# then the npm packages that the interop tests pin.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libcurl4-openssl-dev libssl-dev libboost-json1.81-dev libre2-dev
  libicu-dev libtomlplusplus-dev liburiparser-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  clang-16 libclang-rt-16-dev
  curl jq clang-format python3 time strace
)
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
# The pinned npm packages of the interop tests, into a cache outside the sources.
"$(dirname "$0")/interop-deps.sh" >/dev/null
