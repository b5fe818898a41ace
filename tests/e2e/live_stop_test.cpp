// Ctrl-C on the live screen, typed into a real terminal (a tmux pane): the run stops as SIGINT
// stops it, with status 130 and the stop line on standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "host_channels_test_util.h"
#include "run_harness_test_util.h"

namespace qm::e2e {
namespace {

TEST(LiveStop, CtrlCOnTheLiveScreenStopsTheRunAsSigintDoes) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not installed";
  const char* binary = std::getenv("QUILLMARK_BINARY");
  ASSERT_NE(binary, nullptr);
  // The missing word file's failure pauses; Ctrl-C ends the pause and the run.
  Tree tree({.seed = 21, .message_bytes = 40 * 1024});
  tree.Remove(tools::SampleBase::kWordFile);
  const fs::path io = tree.root().parent_path();
  std::string command = "cd " + ShellQuote((tree.root() / "QM").string()) +
                        " && env -i PATH=/usr/bin:/bin TERM=xterm QUILLMARK_SCREEN=auto";
  for (const auto& [name, value] : tree.env()) {
    if (!value.empty() && name != "QUILLMARK_SCREEN")
      command += " " + name + "=" + ShellQuote(value);
  }
  command += " " + ShellQuote(binary) + " 2>" + ShellQuote((io / "err").string()) + "; echo $? >" +
             ShellQuote((io / "status").string()) + "; sleep 30";
  const std::string tmux = "tmux -L qm-stop-" + std::to_string(getpid());
  ASSERT_EQ(
      std::system((tmux + " -f /dev/null new-session -d -s stop -x 80 -y 30 " + ShellQuote(command))
                      .c_str()),
      0);
  // The failure's notice on the live screen: the run waits in its pause.
  bool pausing = false;
  for (int tries = 0; tries < 1000 && !pausing; ++tries) {
    pausing = testing::CommandOutput(tmux + " capture-pane -p -t stop").find("strike any key") !=
              std::string::npos;
    if (!pausing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(pausing) << testing::CommandOutput(tmux + " capture-pane -p -t stop");
  ASSERT_EQ(std::system((tmux + " send-keys -t stop C-c").c_str()), 0);
  for (int tries = 0; tries < 300 && !fs::exists(io / "status"); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string status = testing::ReadHostFile(io / "status");
  const std::string errors = testing::ReadHostFile(io / "err");
  if (std::system((tmux + " kill-server 2>/dev/null").c_str()) != 0) {
    // The server is gone already.
  }
  EXPECT_EQ(status, "130\n") << "the run did not stop within 3 seconds of Ctrl-C";
  EXPECT_NE(errors.find("\nquillmark: stopped by SIGINT before the conference walk; nothing is "
                        "half-written"),
            std::string::npos)
      << errors;
}

}  // namespace
}  // namespace qm::e2e
