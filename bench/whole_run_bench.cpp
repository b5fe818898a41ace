// Whole runs on generated message bases of 1 MiB to 1 GiB with 1,000 words: every text is new
// (no high-water file), so every message is scanned. Prints the rate over the message files'
// bytes and the peak resident memory of the run. BM_DryRun makes the same run with every change
// held in memory, and its report of the host files it would change.
//
// BM_HostCalls makes whole runs on one base and prints the host calls they make by kind
// (reads, writes, syncs, others: opens, closes, sizes, finds, ...) beside the time: over the
// host's own drive (argument 0), and over a drive that holds up every host call for the
// argument's microseconds, as a message base on a network share would. The base is the tree
// QM_BENCH_TREE names (perf-compare's: WC, MSGS, QUILL) with its MSGS/MSG1.DAT copied afresh
// from QM_BENCH_MESSAGES before each run, else a generated 64 MiB base.
//
//   whole_run_bench [--benchmark_filter='BM_WholeRun/16/']   (the argument is the size in MiB)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pc_test_util.h"
#include "platform/dos/machine.h"
#include "platform/drive/counting_drive_test_util.h"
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

std::unique_ptr<platform::Machine> SampleMachine(const fs::path& root, bool dry_run = false,
                                                 platform::Drive* host = nullptr,
                                                 bool sample_layout = true) {
  platform::MachineConfig config;
  config.dry_run = dry_run;
  config.host = host;
  config.dos.drives.push_back({'C', root});
  if (sample_layout) {
    config.dos.current_directory = tools::SampleBase::kCurrentDirectory;
    config.dos.wchome = tools::SampleBase::kHome;
  } else {
    config.dos.current_directory = "WC";  // perf-compare's tree: the program starts there
  }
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

// The base BM_HostCalls runs on, laid out once per process.
struct HostCallBase {
  testing::TempDir dir;
  fs::path messages;  // perf-compare's pristine message file, or empty for the sample base
  uint64_t message_bytes = 0;

  HostCallBase() {
    const char* tree = std::getenv("QM_BENCH_TREE");
    const char* pristine = std::getenv("QM_BENCH_MESSAGES");
    if (tree != nullptr && pristine != nullptr) {
      fs::copy(tree, dir.path(), fs::copy_options::recursive);
      messages = pristine;
      message_bytes = fs::file_size(messages);
    } else {
      message_bytes =
          tools::WriteSampleBase(dir.path(),
                                 {.seed = 1000, .message_bytes = uint64_t{64} << 20, .words = 1000})
              .message_bytes;
    }
  }
  // Puts the base back as it was before a run.
  void Restore() const {
    if (messages.empty()) {
      fs::remove(dir.path() / tools::SampleBase::kMarks);
      fs::remove(dir.path() / tools::SampleBase::kOldMarks);
      fs::remove(dir.path() / tools::SampleBase::kLogFile);
      return;
    }
    fs::copy_file(messages, dir.path() / "MSGS/MSG1.DAT", fs::copy_options::overwrite_existing);
    for (const char* file : {"QUILL/QUILLMAR.DAT", "QUILL/QUILLMAR.TMP", "QUILL/QUILLMAR.LOG"}) {
      fs::remove(dir.path() / file);
    }
  }
};

void BM_HostCalls(benchmark::State& state) {
  static const HostCallBase base;
  platform::PosixDrive host;
  double seconds = 0;
  uint64_t reads = 0, writes = 0, syncs = 0, others = 0;
  for (auto _ : state) {
    state.PauseTiming();
    base.Restore();
    platform::CountingDrive counted(host, std::chrono::microseconds(state.range(0)));
    auto machine = SampleMachine(base.dir.path(), false, &counted, base.messages.empty());
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    const int status = RunProgram(*machine);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (status != 0 || RunTotals.MessagesChecked == 0) state.SkipWithError("the run failed");
    reads = counted.reads;
    writes = counted.writes;
    syncs = counted.syncs;
    others = counted.others;
    machine.reset();
    state.ResumeTiming();
  }
  const double mb = static_cast<double>(base.message_bytes) / 1e6;
  state.counters["base_MB"] = mb;
  state.counters["MB/s"] = mb * static_cast<double>(state.iterations()) / seconds;
  state.counters["replaced"] = RunTotals.WordsReplaced;
  state.counters["reads"] = static_cast<double>(reads);
  state.counters["writes"] = static_cast<double>(writes);
  state.counters["syncs"] = static_cast<double>(syncs);
  state.counters["others"] = static_cast<double>(others);
}

BENCHMARK(BM_HostCalls)->Arg(0)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
