#!/bin/sh
# Installs the packages pinned in package-lock.json into node_modules. Tests that
# call it at the same time wait for each other, and a tree installed from the same
# lock file is kept as it is, so only the first call needs the registry.
set -eu
cd "$(dirname "$0")"
exec 9>>.install.lock
flock 9
if cmp -s package-lock.json node_modules/.installed-lock.json 2>/dev/null; then exit 0; fi
npm ci --no-audit --no-fund
cp package-lock.json node_modules/.installed-lock.json
