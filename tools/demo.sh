#!/usr/bin/env bash
# The demo: generates the bundled sample message base into sample/, runs QUILLMARK on it, shows
# the log and the high-water file, then runs it a second time to show that texts checked by
# the first run are not scanned again.  Usage: bash tools/demo.sh [BUILD_DIRECTORY]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
sample=$repo/sample
bin=$build/quillmark

# Drive C: is the sample folder; the BBS lives in C:\WC, QUILLMARK and its settings in C:\QM.
rm -rf "$sample"
"$build/tools/make_sample_base" --seed 1995 --size 256K "$sample"
export QUILLMARK_DRIVES="C=$sample"
export WCHOME='C:\WC'
export QUILLMARK_PATH='C:\QM'
export QUILLMARK_DOS_VERSION=6.22
# The runs' journals (the original bytes of every replacement) beside the sample, outside its
# drive, so that the demo leaves nothing in the home directory.
export QUILLMARK_JOURNAL="$repo/sample-journal"
rm -rf "$QUILLMARK_JOURNAL"
unset QUILLMARK_SCREEN QUILLMARK_VIDEO QUILLMARK_ROWS
cd "$sample/QM"

# On a terminal the screen is drawn live and the closing pause lasts 2 seconds (any key ends
# it); otherwise the final screen is printed as text and a piped key ends the pause at once.
run() {
  if [ -t 0 ]; then
    "$bin"
  else
    printf 'kkkkkkkk' | "$bin"
  fi
}

# The program's files are in code page 437 with CR LF line ends; long ones are shortened. The
# program uses byte E1h as a beta (its version text), as its screen shows it.
show() {
  echo
  echo "---- $1"
  local text
  if command -v iconv >/dev/null; then
    text=$(tr -d '\r' <"$2" | iconv -f CP437 -t UTF-8 | sed 's/ß/β/g')
  else
    text=$(tr -d '\r' <"$2")
  fi
  if [ "$(printf '%s\n' "$text" | wc -l)" -gt 40 ]; then
    printf '%s\n' "$text" | head -n 30
    echo "   ..."
    printf '%s\n' "$text" | tail -n 4
  else
    printf '%s\n' "$text"
  fi
}

echo
echo "==== First run: every message text is new"
run
show "the replacement log (sample/QM/QUILLMAR.LOG)" QUILLMAR.LOG
show "the high-water file: conference and highest message checked (sample/QM/DATA/QUILLMAR.DAT)" \
  DATA/QUILLMAR.DAT

echo
echo "==== Second run: texts at or below each conference's mark are left alone; subjects are"
echo "     still checked, and the first run's marks are kept in QUILLMAR.TMP"
run
show "the log, second run" <(tr -d '\r' <QUILLMAR.LOG | awk '/^=+$/ {n++} n == 2')
show "QUILLMAR.TMP, the first run's marks" DATA/QUILLMAR.TMP
echo
echo "The sample base stays in sample/ (QUILLMAR.ERR there records failures, if any)."
