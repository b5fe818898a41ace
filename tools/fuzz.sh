#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UBSan into build-fuzz,
# makes their seed corpora from the sample generator, and runs every target at once for
# SECONDS (default 180), in several processes each, spread over the machine's cores
# (FUZZ_JOBS, default nproc) by how costly one input of the target is.
#   bash tools/fuzz.sh [SECONDS]
# Prints the executions per target and their total. Every crash, invariant failure, timeout
# (an input that runs 20 seconds) or memory blow-up of this run is kept in
# build-fuzz/fuzz-findings/ and makes the script fail. The corpora grow in
# build-fuzz/fuzz-corpus/ from run to run.
set -euo pipefail
seconds=${1:-180}
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build-fuzz
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is needed (and libFuzzer: libclang-rt-dev)" >&2
  exit 1
fi
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_FUZZ=ON -DQM_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target fuzz_targets -j "$jobs" >/dev/null
bash "$repo/tools/fuzz_corpus.sh" "$build" "$build/fuzz-seeds" >/dev/null

# Target, its share of the processes (the slower an input, the more), its longest input: the
# text readers take files up to 1 MiB, floods of blank lines among them (tools/fuzz_corpus.sh).
targets=(
  "exclude_list_fuzz 2 256"
  "host_config_fuzz 1 1400"
  "program_config_fuzz 2 1048576"
  "word_list_fuzz 2 1048576"
  "high_water_fuzz 2 1048576"
  "conference_walk_fuzz 3 12000"
  "message_scan_fuzz 3 12000"
)
shares=0
for entry in "${targets[@]}"; do
  read -r _ share _ <<<"$entry"
  shares=$((shares + share))
done

# The targets' drives are temporary directories; in memory when the host has /dev/shm.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
logs=$build/fuzz-logs
findings=$build/fuzz-findings
rm -rf "$logs" "$findings"
mkdir -p "$logs" "$findings"
pids=()
for entry in "${targets[@]}"; do
  read -r name share max_len <<<"$entry"
  workers=$(((share * jobs + shares / 2) / shares))
  ((workers >= 1)) || workers=1
  mkdir -p "$build/fuzz-corpus/$name" "$findings/$name"
  for ((w = 1; w <= workers; ++w)); do
    "$build/fuzz/$name" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 \
      -rss_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$findings/$name/" \
      "$build/fuzz-corpus/$name" "$build/fuzz-seeds/$name" >"$logs/$name.$w.log" 2>&1 &
    pids+=($!)
  done
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done

total=0
printf '%-22s %8s %12s %10s %8s\n' target processes executions 'exec/s' corpus
for entry in "${targets[@]}"; do
  read -r name _ _ <<<"$entry"
  runs=0
  workers=0
  for log in "$logs/$name".*.log; do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    runs=$((runs + ${n:-0}))
    workers=$((workers + 1))
  done
  total=$((total + runs))
  corpus=$(find "$build/fuzz-corpus/$name" -type f | wc -l)
  printf '%-22s %8d %12d %10d %8d\n' "$name" "$workers" "$runs" $((runs / seconds)) "$corpus"
done
printf '%-22s %8s %12d %10d\n' total '' "$total" $((total / seconds))

found=$(find "$findings" -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
  -o -name 'leak-*' \) | wc -l)
if ((found > 0 || failed)); then
  echo "fuzz: findings (inputs in $findings, logs in $logs):" >&2
  find "$findings" -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
    -o -name 'leak-*' \) >&2
  exit 1
fi
echo "fuzz: no findings in ${seconds} s"
