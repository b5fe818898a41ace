#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, through apt-get.
#   bash tools/setup.sh demo   what the program and the demo need: a C++20 compiler, CMake, Ninja
#   bash tools/setup.sh test   that, and what the tests, the benchmarks and CI's checks need:
#                              GoogleTest and GMock, Google Benchmark, tmux, clang-tidy and
#                              clang-format, groff
#                              and mandoc for the manual page, dpkg-dev for the package, and
#                              lintian and systemd-analyze where this Debian has them, clang
#                              and libFuzzer for the fuzz targets
#   Both: the JSON library of the run's report (nlohmann-json3-dev).
set -euo pipefail
what=${1:-test}
need=()
maybe=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
if [ "$what" = test ]; then
  command -v tmux >/dev/null || need+=(tmux)
  command -v run-clang-tidy >/dev/null || need+=(clang-tidy)
  command -v clang-format >/dev/null || need+=(clang-format)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  [ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  command -v groff >/dev/null || need+=(groff-base)
  command -v mandoc >/dev/null || need+=(mandoc)
  command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
  command -v gzip >/dev/null || need+=(gzip)
  command -v flock >/dev/null || need+=(util-linux)
  # The fuzz targets: clang with libFuzzer.
  command -v clang++ >/dev/null || need+=(clang)
  compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null ||
    need+=(libclang-rt-dev)
  command -v lintian >/dev/null || maybe+=(lintian)
  command -v systemd-analyze >/dev/null || maybe+=(systemd)
elif [ "$what" != demo ]; then
  echo "usage: bash tools/setup.sh demo|test" >&2
  exit 2
fi
if ((${#need[@]} + ${#maybe[@]})); then
  if [ "$(id -u)" = 0 ]; then sudo=(); else sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  # lintian and systemd are only looked for: CI's checks pass them over where they are missing.
  # The policy is read whole before it is searched: under pipefail a grep -q that stops at its
  # first match would leave apt-cache writing into a closed pipe, and the probe would fail.
  for package in "${maybe[@]}"; do
    policy=$(apt-cache policy "$package" 2>/dev/null || true)
    if grep -q 'Candidate: [0-9]' <<<"$policy"; then
      need+=("$package")
    fi
  done
  if ((${#need[@]})); then
    echo "installing: ${need[*]}"
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${need[@]}" >/dev/null
  fi
fi
