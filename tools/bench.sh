#!/usr/bin/env bash
# Runs every benchmark program of the build directory given (default: build), then, when the
# shared perf-compare tool stands beside the source tree (../shared/tools/perf-compare), whole
# runs of the program beside ripgrep and Hyperscan on the same message file, without and with a
# log, each with the run's journal (as a nightly job keeps it) and without it
# (QUILLMARK_JOURNAL=off): its medians and ratios. A ratio below its goal is reported, not a
# failure of the bench.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done

compare=$repo/../shared/tools/perf-compare
if [ -x "$compare" ]; then
  for log in "" --log; do
    for journal in on off; do
      echo "== perf-compare --mib 256 --runs 5 $log, journal $journal ($(nproc) cores)"
      if [ "$journal" = off ]; then
        QUILLMARK_JOURNAL=off "$compare" "$build/quillmark" --mib 256 --runs 5 ${log:+"$log"} || true
      else
        (unset QUILLMARK_JOURNAL; "$compare" "$build/quillmark" --mib 256 --runs 5 ${log:+"$log"}) || true
      fi
    done
  done
else
  echo "== perf-compare: not found at $compare, no ratios to other programs"
fi
