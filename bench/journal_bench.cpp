// What the run's journal costs: whole runs on a generated 64 MiB base with 1,000 words, every
// text new and every message file as generated, with the journal and without it, alternating
// run by run, with and without a log. Prints the medians, the journal's cost in % of the run
// without it, the journal's size per replacement beyond the original bytes it holds, and the
// host syncs the run made. The restored message files are synced before each run.
//
//   journal_bench [--benchmark_filter='BM_JournalCost/1']   (the argument: 1 with a log)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc_test_util.h"
#include "platform/dos/machine.h"
#include "platform/drive/journal_format.h"
#include "run/main_sequence.h"
#include "runtime/run_state.h"
#include "sample_base.h"
#include "scripted_devices_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace qm;

constexpr int kRunsEach = 3;

std::unique_ptr<platform::Machine> SampleMachine(const fs::path& root, bool journal) {
  platform::MachineConfig config;
  config.journal = journal;
  config.dos.drives.push_back({'C', root});
  config.dos.current_directory = tools::SampleBase::kCurrentDirectory;
  config.dos.wchome = tools::SampleBase::kHome;
  auto keyboard = std::make_unique<platform::ScriptedKeyboard>();
  keyboard->Push(0x1C0D);  // ends the closing pause at once
  return std::make_unique<platform::Machine>(config, std::move(keyboard),
                                             std::make_unique<platform::VirtualClock>(),
                                             std::make_unique<platform::RecordingSpeaker>());
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_JournalCost(benchmark::State& state) {
  const bool with_log = state.range(0) != 0;
  testing::TempDir dir;
  testing::TempDir journal_dir;
  const tools::SampleBase base =
      tools::WriteSampleBase(dir.path(), {.seed = 1000, .message_bytes = 64u << 20, .words = 1000});
  if (!with_log) {
    dir.WriteFile(tools::SampleBase::kConfigFile,
                  "DATAPATH=C:\\QM\\DATA\r\nWORDFILE=WORDS.TXT\r\nEXCLUDE=6\r\nPRIVATE=NO\r\n");
  }
  std::map<std::string, std::string> pristine;
  for (const auto& conference : base.conferences) {
    if (!conference.message_file.empty() && dir.Exists(conference.message_file)) {
      pristine[conference.message_file] = dir.ReadFile(conference.message_file);
    }
  }
  std::vector<double> with_journal;
  std::vector<double> without;
  std::string journal;
  uint64_t syncs = 0;
  for (auto _ : state) {
    for (int run = 0; run < 2 * kRunsEach; ++run) {
      const bool journalled = run % 2 == 0;
      state.PauseTiming();
      for (const auto& [file, bytes] : pristine) dir.WriteFile(file, bytes);
      // The restored files reach the disk first, as a base's files stand on it before a
      // night's run: the journal's syncs then write what the run changed, not the copy.
      ::sync();
      for (const char* file :
           {tools::SampleBase::kMarks, tools::SampleBase::kOldMarks, tools::SampleBase::kLogFile}) {
        fs::remove(dir.path() / file);
      }
      if (journalled) fs::remove(journal_dir.path() / "run.qmj");
      auto machine = SampleMachine(dir.path(), journalled);
      state.ResumeTiming();
      const auto start = std::chrono::steady_clock::now();
      if (journalled && !machine->journal->Start(journal_dir.path() / "run.qmj", {}).ok()) {
        state.SkipWithError("the journal did not start");
      }
      const int status = RunProgram(*machine);
      if (journalled && !machine->journal->Finish({{"ended", "finished"}}).ok()) {
        state.SkipWithError("the journal did not finish");
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      (journalled ? with_journal : without).push_back(seconds);
      if (status != 0 || RunTotals.WordsReplaced == 0) state.SkipWithError("the run failed");
      if (journalled) syncs = machine->journal->syncs();
    }
    journal = journal_dir.ReadFile("run.qmj");
  }
  const platform::JournalContents contents = platform::ReadJournal(journal);
  uint64_t originals = 0;
  for (const auto& replacement : contents.replacements) originals += replacement.original.size();
  const double replacements = static_cast<double>(contents.replacements.size());
  const double on = Median(with_journal);
  const double off = Median(without);
  state.counters["base_MB"] = static_cast<double>(base.message_bytes) / 1e6;
  state.counters["run_s"] = off;
  state.counters["journal_run_s"] = on;
  state.counters["cost_pct"] = 100.0 * (on - off) / off;
  state.counters["replacements"] = replacements;
  state.counters["journal_MB"] = static_cast<double>(journal.size()) / 1e6;
  // Everything the journal holds beyond the original bytes, spread over the replacements.
  state.counters["bytes_per_repl"] =
      static_cast<double>(journal.size() - originals) / std::max(1.0, replacements);
  state.counters["orig_bytes_per_repl"] =
      static_cast<double>(originals) / std::max(1.0, replacements);
  state.counters["syncs"] = static_cast<double>(syncs);
  state.counters["conferences"] = static_cast<double>(base.conferences.size());
}

BENCHMARK(BM_JournalCost)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
