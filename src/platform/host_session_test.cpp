#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/host_settings.h"

namespace qm::platform {
namespace {

// A pseudo-terminal put in place of standard output while it lives, so that the session sees
// a terminal there; what was written to it is read back from the other side.
class TerminalAsStandardOutput {
 public:
  TerminalAsStandardOutput() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name != nullptr) terminal_ = open(name, O_RDWR | O_NOCTTY);
    if (terminal_ < 0) return;
    std::fflush(stdout);
    saved_stdout_ = dup(STDOUT_FILENO);
    if (saved_stdout_ >= 0) dup2(terminal_, STDOUT_FILENO);
  }
  ~TerminalAsStandardOutput() {
    PutBack();
    if (terminal_ >= 0) close(terminal_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return saved_stdout_ >= 0; }
  // Standard output is the test's own again; returns what reached the terminal.
  std::string PutBack() {
    if (saved_stdout_ < 0) return "";
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
    saved_stdout_ = -1;
    std::string out;
    char bytes[4096];
    pollfd ready{master_, POLLIN, 0};
    while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
      ssize_t got = read(master_, bytes, sizeof bytes);
      if (got <= 0) break;
      out.append(bytes, static_cast<size_t>(got));
    }
    return out;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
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
