#!/usr/bin/env bash
# Holds every include of the program's folders to their order: a file includes only headers of
# its own folder and of the floors below it. Floors are listed ground floor first; folders on
# one line are neighbours on the same floor and include neither each other nor anything above.
# The test doubles (tests/doubles) stand on the floor named for them below and are held to it
# the same way. The program's own files (every file under src but tests, test-only headers and
# fuzz targets) include no test-only header (`*_test_util.h`), so no double reaches it.
# Usage: tools/check_layers.sh [SOURCE_ROOT]   (default: the tree this script stands in)
# Prints each include that breaks the order and exits 1; exits 0 when there is none.
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}

floors=(
  "platform/base"
  "platform/drive"
  "platform/pc"
  "platform/dos"
  "platform/host"
  "dos_services screen"
  "runtime"
  "config"
  "censor"
  "undo"
  "run"
)

# The test doubles include the floors up to this one.
doubles_floor="platform/pc"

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

# Reports each include of `file` (a path under src/, as the report names it) of a floor not
# below `own`, and each test-only header a program's file includes.
check_file() {
  local file=$1 own=$2 shown=$3
  local production=1
  [[ $file == *_test.cpp || $file == *_test_util.h || $file == *_fuzz.cpp || $own == tests/* ]] &&
    production=0
  while IFS=: read -r line header; do
    if (( production )) && [[ $header == *_test_util.h ]]; then
      echo "$shown:$line: includes \"$header\", a test-only header, in the program"
      status=1
      continue
    fi
    target=$(folder_of "$header")
    [[ -z $target ]] && continue  # a test harness or a tool's header, not a floor of src
    if [[ $own == tests/* ]]; then
      if (( ${level[$target]} > ${level[$doubles_floor]} )); then
        echo "$shown:$line: includes \"$header\", a floor above $doubles_floor"
        status=1
      fi
    elif [[ $target != "$own" ]] && (( ${level[$target]} >= ${level[$own]} )); then
      echo "$shown:$line: includes \"$header\", a floor not below $own"
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
             sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/' || true)
}

cd "$root/src"
while IFS= read -r file; do
  own=$(folder_of "$file")
  if [[ -z $own ]]; then
    echo "$file: folder not in the floors of tools/check_layers.sh"
    status=1
    continue
  fi
  check_file "$file" "$own" "src/$file"
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)
cd "$root"
while IFS= read -r file; do
  check_file "$file" tests/doubles "$file"
done < <(find tests/doubles -name '*.h' -o -name '*.cpp' | sort)
if (( status == 0 )); then echo "layers: every include stands on its own floor or below"; fi
exit "$status"
