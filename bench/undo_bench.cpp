// `quillmark undo --last` after a whole run on generated message bases of 16 to 256 MiB with
// 1,000 words: the rate over the message files' bytes (the undo reads only the places the
// journal names, then syncs the files and the journal), the replacements put back, the
// journal's bytes a replacement beyond its original bytes, and whether the files came back
// byte for byte as they were before the run.
//
//   undo_bench [--benchmark_filter='BM_UndoLast/64']   (the argument is the size in MiB)
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pc_test_util.h"
#include "platform/drive/journal_format.h"
#include "platform/drive/posix_drive.h"
#include "platform/host/run_journal.h"
#include "run/main_sequence.h"
#include "run_prediction_test_util.h"
#include "sample_base.h"
#include "undo/journal_command.h"

namespace {

namespace fs = std::filesystem;
using namespace qm;

using Files = std::map<fs::path, std::string>;

Files MessageFiles(const tools::SampleBase& base) {
  Files files;
  for (const tools::SampleConference& c : base.conferences) {
    if (c.message_file.empty()) continue;
    const fs::path path = base.root / c.message_file;
    if (fs::exists(path)) files[path] = testing::ReadHostFile(path);
  }
  return files;
}

// Writes `files` back over the same inodes, as the run left them.
void WriteBack(const Files& files) {
  for (const auto& [path, bytes] : files) {
    std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

// A whole run over `root` that keeps its journal in `journal_dir`.
bool JournaledRun(const fs::path& root, const fs::path& journal_dir) {
  platform::MachineConfig config;
  config.journal = true;
  config.dos.drives.push_back({'C', root});
  config.dos.current_directory = tools::SampleBase::kCurrentDirectory;
  config.dos.wchome = tools::SampleBase::kHome;
  auto machine = testing::ScriptedMachine(config);
  platform::JournalSettings settings;
  settings.directory = journal_dir;
  const std::string id = platform::NewRunId();
  if (!platform::StartRunJournal(*machine, settings, id, {{"run", id}}).empty()) return false;
  const int status = RunProgram(*machine);
  return platform::FinishRunJournal(*machine, settings, {{"ended", "finished"}}).empty() &&
         status == 0;
}

void BM_UndoLast(benchmark::State& state) {
  const uint64_t mib = static_cast<uint64_t>(state.range(0));
  testing::TempDir dir;
  const fs::path root = dir.path() / "c";
  const fs::path journal_dir = dir.path() / "journal";
  tools::SampleBase base =
      tools::WriteSampleBase(root, {.seed = 1000, .message_bytes = mib << 20, .words = 1000});
  const Files before = MessageFiles(base);
  if (!JournaledRun(root, journal_dir)) {
    state.SkipWithError("the run failed");
    return;
  }
  const Files starred = MessageFiles(base);
  const fs::path journal = fs::directory_iterator(journal_dir)->path();
  const std::string journal_bytes = testing::ReadHostFile(journal);
  const platform::JournalContents contents = platform::ReadJournal(journal_bytes);
  uint64_t original_bytes = 0;
  for (const auto& r : contents.replacements) original_bytes += r.original.size();

  const std::string journal_setting = journal_dir.string();
  auto getenv = [&](const char* name) -> const char* {
    return std::string(name) == "QUILLMARK_JOURNAL" ? journal_setting.c_str() : nullptr;
  };
  platform::PosixDrive drive;
  double seconds = 0;
  bool identical = true;
  for (auto _ : state) {
    state.PauseTiming();
    WriteBack(starred);
    std::ofstream(journal, std::ios::binary | std::ios::trunc)
        .write(journal_bytes.data(), static_cast<std::streamsize>(journal_bytes.size()));
    std::string out;
    std::string errors;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const int status = RunJournalCommand({"undo", "--last"}, getenv, root, drive, out, errors);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (status != 0) state.SkipWithError(("the undo failed: " + errors).c_str());
    identical = identical && MessageFiles(base) == before;
    state.ResumeTiming();
  }
  const double mb = static_cast<double>(base.message_bytes) / 1e6;
  const double replaced = static_cast<double>(contents.replacements.size());
  state.counters["base_MB"] = mb;
  state.counters["MB/s"] = mb * static_cast<double>(state.iterations()) / seconds;
  state.counters["replaced"] = replaced;
  state.counters["journal_B/repl"] =
      replaced == 0 ? 0 : static_cast<double>(journal_bytes.size() - original_bytes) / replaced;
  state.counters["identical"] = identical ? 1 : 0;
}

BENCHMARK(BM_UndoLast)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
