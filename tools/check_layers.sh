#!/usr/bin/env bash
# Holds every include of the program's folders to their order: a file includes only headers of
# its own folder and of the floors below it. Floors are listed ground floor first; folders on
# one line are neighbours on the same floor and include neither each other nor anything above.
# Usage: tools/check_layers.sh [SOURCE_ROOT]   (default: the tree this script stands in)
# Prints each include that breaks the order and exits 1; exits 0 when there is none.
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}

floors=(
  "platform/base"
  "platform/drive"
  "platform/pc"
  "platform/faults"
  "platform/dos"
  "platform/host"
  "dos_services screen"
  "runtime"
  "config"
  "censor"
  "run"
)

declare -A level
for i in "${!floors[@]}"; do
  for folder in ${floors[$i]}; do level[$folder]=$i; done
done

# The folder of a path under src/, as the floors name it: the deepest listed prefix.
folder_of() {
  local path=$1 best=""
  for folder in "${!level[@]}"; do
    if [[ $path == "$folder"/* && ${#folder} -gt ${#best} ]]; then best=$folder; fi
  done
  printf '%s' "$best"
}

status=0
cd "$root/src"
while IFS= read -r file; do
  own=$(folder_of "$file")
  if [[ -z $own ]]; then
    echo "$file: folder not in the floors of tools/check_layers.sh"
    status=1
    continue
  fi
  while IFS=: read -r line header; do
    target=$(folder_of "$header")
    [[ -z $target ]] && continue  # a test harness or a tool's header, not a floor of src
    if [[ $target != "$own" ]] && (( ${level[$target]} >= ${level[$own]} )); then
      echo "src/$file:$line: includes \"$header\", a floor not below $own"
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
             sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/' || true)
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)
if (( status == 0 )); then echo "layers: every include stands on its own floor or below"; fi
exit "$status"
