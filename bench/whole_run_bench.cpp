// Whole runs on generated message bases of 1 MiB to 1 GiB with 1,000 words: every text is new
// (no high-water file), so every message is scanned. Prints the rate over the message files'
// bytes and the peak resident memory of the run. BM_DryRun makes the same run with every change
// held in memory, and its report of the host files it would change.
//
//   whole_run_bench [--benchmark_filter='BM_WholeRun/16/']   (the argument is the size in MiB)
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pc_test_util.h"
#include "platform/dos/machine.h"
#include "run/main_sequence.h"
#include "runtime/run_state.h"
#include "sample_base.h"
#include "scripted_devices_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace qm;

// Peak resident set of the process since the last reset, in KiB (Linux; 0 elsewhere).
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
long PeakMemoryKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmHWM:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

std::unique_ptr<platform::Machine> SampleMachine(const fs::path& root, bool dry_run = false) {
  platform::MachineConfig config;
  config.dry_run = dry_run;
  config.dos.drives.push_back({'C', root});
  config.dos.current_directory = tools::SampleBase::kCurrentDirectory;
  config.dos.wchome = tools::SampleBase::kHome;
  auto keyboard = std::make_unique<platform::ScriptedKeyboard>();
  keyboard->Push(0x1C0D);  // ends the closing pause at once
  return std::make_unique<platform::Machine>(config, std::move(keyboard),
                                             std::make_unique<platform::VirtualClock>(),
                                             std::make_unique<platform::RecordingSpeaker>());
}

// The figures both benchmarks print: the base's size, the rate over it and the peak memory.
void ReportRun(benchmark::State& state, const tools::SampleBase& base, double seconds,
               long peak_kib) {
  const double mb = static_cast<double>(base.message_bytes) / 1e6;
  state.counters["base_MB"] = mb;
  state.counters["MB/s"] = mb * static_cast<double>(state.iterations()) / seconds;
  state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024.0;
}

void BM_WholeRun(benchmark::State& state) {
  const uint64_t mib = static_cast<uint64_t>(state.range(0));
  testing::TempDir dir;
  tools::SampleBase base =
      tools::WriteSampleBase(dir.path(), {.seed = 1000, .message_bytes = mib << 20, .words = 1000});
  long peak_kib = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(dir.path() / tools::SampleBase::kMarks);
    fs::remove(dir.path() / tools::SampleBase::kOldMarks);
    fs::remove(dir.path() / tools::SampleBase::kLogFile);
    auto machine = SampleMachine(dir.path());
    ResetPeakMemory();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    const int status = RunProgram(*machine);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    peak_kib = std::max(peak_kib, PeakMemoryKiB());
    if (status != 0 || RunTotals.MessagesChecked == 0) state.SkipWithError("the run failed");
    state.ResumeTiming();
  }
  ReportRun(state, base, seconds, peak_kib);
  state.counters["messages"] = RunTotals.MessagesChecked;
  state.counters["replaced"] = RunTotals.WordsReplaced;
}

void BM_DryRun(benchmark::State& state) {
  const uint64_t mib = static_cast<uint64_t>(state.range(0));
  testing::TempDir dir;
  tools::SampleBase base =
      tools::WriteSampleBase(dir.path(), {.seed = 1000, .message_bytes = mib << 20, .words = 1000});
  long peak_kib = 0;
  double seconds = 0;
  size_t changed_files = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto machine = SampleMachine(dir.path(), /*dry_run=*/true);
    ResetPeakMemory();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    platform::SpillList log_lines;
    const int status = RunProgram(*machine, &log_lines);
    changed_files = machine->overlay->Changes().size();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    peak_kib = std::max(peak_kib, PeakMemoryKiB());
    if (status != 0 || RunTotals.MessagesChecked == 0) state.SkipWithError("the run failed");
    state.ResumeTiming();
  }
  ReportRun(state, base, seconds, peak_kib);
  state.counters["replaced"] = RunTotals.WordsReplaced;
  state.counters["files_changed"] = static_cast<double>(changed_files);
}

BENCHMARK(BM_DryRun)->Arg(16)->Arg(128)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK(BM_WholeRun)
    ->Arg(1)
    ->Arg(16)
    ->Arg(128)
    ->Arg(1024)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
