#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host_channels_test_util.h"
#include "platform/host_settings.h"

namespace qm::platform {
namespace {

// A pseudo-terminal put in place of standard output while it lives, so that the session sees
// a terminal there; what was written to it is read back from the other side.
class TerminalAsStandardOutput {
 public:
  TerminalAsStandardOutput() {
    if (!pty_.ok()) return;
    std::fflush(stdout);
    saved_stdout_ = dup(STDOUT_FILENO);
    if (saved_stdout_ >= 0) dup2(pty_.terminal(), STDOUT_FILENO);
  }
  ~TerminalAsStandardOutput() { PutBack(); }
  bool ok() const { return saved_stdout_ >= 0; }
  // Standard output is the test's own again; returns what reached the terminal.
  std::string PutBack() {
    if (saved_stdout_ < 0) return "";
    std::fflush(stdout);
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
    saved_stdout_ = -1;
    return pty_.Output();
  }

 private:
  testing::PseudoTerminal pty_;
  int saved_stdout_ = -1;
};

HostSettings SettingsWithScreen(const char* screen) {
  std::string error;
  auto settings = ReadHostSettings(
      [screen](const char* name) -> const char* {
        return std::string(name) == "QUILLMARK_SCREEN" ? screen : nullptr;
      },
      "/", error);
  EXPECT_TRUE(settings.has_value()) << error;
  return settings.value_or(HostSettings{});
}

// With the screen setting "none" nothing reaches standard output, not even the speaker's bell
// on a terminal; with the text form the bell still rings there.
TEST(HostSessionTest, ScreenNoneKeepsStandardOutputSilentAlsoForTheSpeaker) {
  static const struct {
    const char* name;
    const char* screen;
    bool bell;
    bool anything;
  } kCases[] = {
      {"none", "none", false, false},
      {"text", "text", true, true},
  };
  for (const auto& row : kCases) {
    const HostSettings settings = SettingsWithScreen(row.screen);
    std::string out;
    {
      TerminalAsStandardOutput terminal;
      if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal on this host";
      {
        HostSession session(settings);
        session.machine().speaker->Play({{660, 2}});
        session.Finish();
      }
      out = terminal.PutBack();
    }
    EXPECT_EQ(out.find('\a') != std::string::npos, row.bell) << row.name;
    EXPECT_EQ(!out.empty(), row.anything) << row.name;
  }
}

}  // namespace
}  // namespace qm::platform
