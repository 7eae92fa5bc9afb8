#!/usr/bin/env bash
# Checks that includes only point down: src/base includes neither program, the two
# programs do not include each other, and the companion's floors (bottom to top:
# core, screen, runner, candidate, queue, mcp, hook, install, then the entry files
# directly in src/companion) include only their own floor and the floors below.
set -euo pipefail
cd "$(dirname "$0")/.."

floors=(core screen runner candidate queue mcp hook install)
rank() {  # the floor number of a path below src/companion; the entry is the top
  local rest="${1#src/companion/}" i
  case "$rest" in */*) ;; *) echo "${#floors[@]}"; return ;; esac
  for i in "${!floors[@]}"; do
    if [ "${rest%%/*}" = "${floors[$i]}" ]; then echo "$i"; return; fi
  done
  echo "-1"
}

status=0
while IFS= read -r file; do
  while IFS= read -r inc; do
    bad=""
    case "$file" in
      src/base/*) case "$inc" in tovo/* | companion/*) bad=1 ;; esac ;;
      src/tovo/*) case "$inc" in companion/*) bad=1 ;; esac ;;
      src/companion/*)
        case "$inc" in
          tovo/*) bad=1 ;;
          companion/*)
            from="$(rank "$file")"
            to="$(rank "src/$inc")"
            if [ "$from" -lt 0 ] || [ "$to" -lt 0 ] || [ "$to" -gt "$from" ]; then bad=1; fi
            ;;
        esac
        ;;
    esac
    if [ -n "$bad" ]; then
      echo "$file: include \"$inc\" points up or across" >&2
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files 'src/*.cpp' 'src/*.h')

# A folder in src/companion that is not a floor would escape the check.
while IFS= read -r file; do
  if [ "$(rank "$file")" -lt 0 ]; then
    echo "$file: src/companion/${file#src/companion/} is in no floor" >&2
    status=1
  fi
done < <(git ls-files 'src/companion/*')
exit "$status"
