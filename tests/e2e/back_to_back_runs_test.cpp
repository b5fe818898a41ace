// Two programs run back to back in one process end as the same two programs do in two fresh
// processes: every file of their trees (the log, the marks and the error record among them),
// the final screen and the exit status. The first program of each pair leaves behind what a
// run can leave (a walk ended half-way, files open, a failure shown), so that any state a
// file keeps from one run to the next would show in the second.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <regex>
#include <string>

#include "pc_test_util.h"
#include "platform/host/host_screen.h"
#include "platform/host/host_settings.h"
#include "run/main_sequence.h"
#include "run_harness_test_util.h"

namespace qm::e2e {
namespace {

const std::string kDataPathConfig = "DATAPATH=C:\\QM\\DATA\r\n";
const std::string kWordFileConfig = "WORDFILE=WORDS.TXT\r\n";

// One program: the tree it runs on and what is changed in it first.
struct Program {
  tools::SampleBaseOptions base;
  std::function<void(Tree&)> change = [](Tree&) {};
};

// The end of a run as the host sees it. The run's date and time, in the log's header and the
// error record's time line, stand as the same text whatever the clock said.
struct End {
  int status = -1;
  std::string screen;
  std::map<std::string, std::string> files;
};

std::map<std::string, std::string> Undated(std::map<std::string, std::string> files) {
  static const std::regex kRunOn(R"(run on \d\d-\d\d-\d\d at \d\d:\d\d)");
  static const std::regex kErrorAt("Error occurred at: [^\r]*");
  for (const char* name : {tools::SampleBase::kLogFile, tools::SampleBase::kErrorFile}) {
    auto file = files.find(name);
    if (file == files.end()) continue;
    file->second = std::regex_replace(file->second, kRunOn, "run on DATE");
    file->second = std::regex_replace(file->second, kErrorAt, "Error occurred at: TIME");
  }
  return files;
}

std::unique_ptr<Tree> TreeOf(const Program& program) {
  auto tree = std::make_unique<Tree>(program.base);
  program.change(*tree);
  return tree;
}

// The program in this process, on a machine built from the tree's settings as the launcher
// builds it, with scripted devices; the screen's text form as the launcher writes it.
End RunHere(Tree& tree, const fs::path& screen_file) {
  End end;
  std::map<std::string, std::string>& env = tree.env();
  std::string error;
  const auto settings = platform::ReadHostSettings(
      [&env](const char* name) -> const char* {
        const auto found = env.find(name);
        return found == env.end() || found->second.empty() ? nullptr : found->second.c_str();
      },
      tree.root() / "QM", error);
  EXPECT_TRUE(settings) << error;
  if (!settings) return end;
  const int fd = ::open(screen_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0) << screen_file;
  {
    std::unique_ptr<platform::Machine> machine = testing::ScriptedMachine(settings->machine);
    platform::HostScreen screen(machine->screen, platform::ScreenOutput::kText, fd, false);
    end.status = RunProgram(*machine);
    screen.Finish();
  }
  ::close(fd);
  end.screen = testing::ReadHostFile(screen_file);
  end.files = Undated(tree.Snapshot());
  return end;
}

End RunFresh(const Tree& tree) {
  const RunResult run = tree.Run();
  return {run.status, run.screen, Undated(tree.Snapshot())};
}

TEST(BackToBackRuns, TwoRunsInOneProcessEndAsTwoFreshProcessesDo) {
  const Program whole_run{.base = {.seed = 5, .message_bytes = 30 * 1024}};
  // MSG1.DAT is a directory: DOS refuses to open it, and the walk ends there with the
  // message file of conference 0 done and its mark written.
  const Program ended_walk{.base = {.seed = 21, .message_bytes = 40 * 1024}, .change = [](Tree& t) {
                             t.Remove("WC/MSGS/MSG1.DAT");
                             fs::create_directories(t.root() / "WC/MSGS/MSG1.DAT");
                           }};
  // A fatal path that writes the error record, once the walk has started.
  const Program recorded_failure{.base = {.seed = 9, .message_bytes = 20 * 1024},
                                 .change = [](Tree& t) {
                                   t.Write(tools::SampleBase::kConfigFile,
                                           kDataPathConfig + kWordFileConfig + "LOGFILE=   \r\n");
                                 }};
  // Another base, another DOS (no sharing modes), more words and conferences.
  const Program other_base{
      .base = {.seed = 7, .message_bytes = 60 * 1024, .words = 40, .content_conferences = 6},
      .change = [](Tree& t) { t.env()["QUILLMARK_DOS_VERSION"] = "3.10"; }};

  static const struct {
    const char* name;
    const Program& first;
    const Program& second;
  } kCases[] = {
      {"a walk ended by a message file, then a whole run", ended_walk, whole_run},
      {"a recorded failure, then a whole run", recorded_failure, whole_run},
      {"a whole run, then one on another base and DOS", whole_run, other_base},
      {"a whole run on another base, then a walk ended by a message file", other_base, ended_walk},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    testing::TempDir screens;
    std::unique_ptr<Tree> first_here = TreeOf(row.first);
    std::unique_ptr<Tree> second_here = TreeOf(row.second);
    const End first = RunHere(*first_here, screens.path() / "first.txt");
    const End second = RunHere(*second_here, screens.path() / "second.txt");

    const End first_fresh = RunFresh(*TreeOf(row.first));
    const End second_fresh = RunFresh(*TreeOf(row.second));
    for (const auto& [which, here, fresh] : {std::tuple{"first", &first, &first_fresh},
                                             std::tuple{"second", &second, &second_fresh}}) {
      EXPECT_EQ(here->status, fresh->status) << which;
      EXPECT_EQ(here->screen, fresh->screen) << which;
      EXPECT_FALSE(here->screen.empty()) << which;
      EXPECT_TRUE(here->files == fresh->files) << which << ": the files differ";
      for (const auto& [name, bytes] : fresh->files) {
        const auto found = here->files.find(name);
        EXPECT_TRUE(found != here->files.end() && found->second == bytes) << which << ": " << name;
      }
    }
  }
}

}  // namespace
}  // namespace qm::e2e
