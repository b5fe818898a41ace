#!/usr/bin/env bash
# Runs every benchmark program of the build directory given (default: build), then, when the
# shared perf-compare tool stands beside the source tree (../shared/tools/perf-compare), whole
# runs of the program beside ripgrep and Hyperscan on the same message file, without and with a
# log, each with the run's journal (as a nightly job keeps it) and without it
# (QUILLMARK_JOURNAL=off): its medians and ratios, and the host calls of a whole run on that
# base (whole_run_bench's BM_HostCalls). A ratio below its goal is reported, not a failure of
# the bench.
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
  anchor=${PERFANCHOR:-$(dirname "$(mktemp -u)")/qm-perfanchor}
  # The whole-word passes alone on perf-compare's words and the first 64 MB of its base.
  words=$anchor/data-256-20240611/words.txt
  if [ -f "$words" ]; then
    echo "== word_matcher_bench on perf-compare's words and message file"
    "$build/bench/word_matcher_bench" "$words" "$anchor/data-256-20240611/msgs.dat" 64
  fi
  # The host calls of a whole run on perf-compare's base, over the host's drive and a slow one.
  for tree in tree tree-log; do
    echo "== host calls of a whole run on perf-compare's $tree"
    QM_BENCH_TREE=$anchor/$tree QM_BENCH_MESSAGES=$anchor/data-256-20240611/msgs.dat \
      "$build/bench/whole_run_bench" --benchmark_filter=BM_HostCalls
  done
else
  echo "== perf-compare: not found at $compare, no ratios to other programs"
fi
