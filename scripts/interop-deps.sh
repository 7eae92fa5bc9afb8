#!/bin/sh
# Installs the npm packages pinned in tests/interop/package-lock.json into a cache
# outside the sources: $TOVO_NPM_CACHE, else $XDG_CACHE_HOME/tovo, else
# ~/.cache/tovo, in interop-<SHA-256 of the lock file>/node_modules. CMake links
# that directory into the build tree, where the interop tests find it; they never
# install anything. A tree installed from the same lock file is kept, so only the
# first run needs the npm registry. Prints the node_modules directory.
set -eu
cd "$(dirname "$0")/../tests/interop"
cache="${TOVO_NPM_CACHE:-${XDG_CACHE_HOME:-${HOME:?}/.cache}/tovo}"
lock="$(sha256sum package-lock.json | cut -c1-64)"
dest="$cache/interop-$lock"
if [ ! -f "$dest/node_modules/.installed-lock.json" ]; then
  mkdir -p "$cache"
  work="$(mktemp -d "$cache/.interop.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  cp package.json package-lock.json "$work/"
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error >&2)
  cp package-lock.json "$work/node_modules/.installed-lock.json"
  # Another run may have finished first; its tree is as good as this one.
  mv -T "$work" "$dest" 2>/dev/null || true
fi
echo "$dest/node_modules"
