#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "host_channels_test_util.h"
#include "platform/host/host_settings.h"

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

// The settings read from `variables` (every other one not set), in the host's root.
HostSettings SettingsOf(const std::map<std::string, const char*>& variables) {
  std::string error;
  auto settings = ReadHostSettings(
      [&variables](const char* name) -> const char* {
        auto it = variables.find(name);
        return it == variables.end() ? nullptr : it->second;
      },
      "/", error);
  EXPECT_TRUE(settings.has_value()) << error;
  return settings.value_or(HostSettings{});
}

HostSettings SettingsWithScreen(const char* screen) {
  return SettingsOf({{"QUILLMARK_SCREEN", screen}});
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

// On a terminal whose TERM is unset or dumb the screen comes as text, as on a pipe; NO_COLOR
// keeps the live screen but draws it without colours.
TEST(HostSessionTest, TermAndNoColorDecideHowATerminalShowsTheScreen) {
  static const struct {
    const char* name;
    const char* term;      // nullptr: not set
    const char* no_color;  // nullptr: not set
    bool live;
    bool colours;
  } kCases[] = {
      {"a terminal", "xterm-256color", nullptr, true, true},
      {"TERM unset", nullptr, nullptr, false, false},
      {"TERM empty", "", nullptr, false, false},
      {"TERM dumb", "dumb", nullptr, false, false},
      {"NO_COLOR", "xterm", "1", true, false},
      {"NO_COLOR empty", "xterm", "", true, true},
      {"dumb and NO_COLOR", "dumb", "1", false, false},
  };
  for (const auto& row : kCases) {
    std::map<std::string, const char*> variables;
    if (row.term != nullptr) variables["TERM"] = row.term;
    if (row.no_color != nullptr) variables["NO_COLOR"] = row.no_color;
    const HostSettings settings = SettingsOf(variables);
    std::string out;
    {
      TerminalAsStandardOutput terminal;
      if (!terminal.ok()) GTEST_SKIP() << "no pseudo-terminal on this host";
      {
        HostSession session(settings);
        TextScreen& screen = session.machine().screen;
        screen.SetColours(14, 1);
        screen.Locate(2, 3);
        screen.Print("QUILLMARK");
        screen.FinalLineEnd();
        session.Finish();
      }
      out = terminal.PutBack();
    }
    EXPECT_NE(out.find("QUILLMARK"), std::string::npos) << row.name;
    EXPECT_EQ(out.find("\x1b[2J") != std::string::npos, row.live) << row.name;
    // Yellow on blue, as the live screen draws attribute 1Eh.
    EXPECT_EQ(out.find("93;44m") != std::string::npos, row.colours) << row.name;
    if (!row.live) {
      EXPECT_EQ(out.find('\x1b'), std::string::npos) << row.name;
    }
  }
}

}  // namespace
}  // namespace qm::platform
