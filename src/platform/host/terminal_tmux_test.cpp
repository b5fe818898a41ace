// The live drawing in a real terminal: the screen demo runs in a tmux pane, and the pane's
// contents must be the text form of the same screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_channels_test_util.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

// A tmux server of its own for one pane of the given size, without a status line.
class TmuxPane {
 public:
  TmuxPane(int rows, int columns, const std::string& command)
      : socket_("qm-screen-" + std::to_string(getpid()) + "-" + std::to_string(++panes_made_)),
        config_(std::filesystem::temp_directory_path() / (socket_ + ".conf")) {
    // The status line is off from the start, so the pane has its full size before the
    // command reads it.
    std::ofstream(config_) << "set-option -g status off\n";
    // After the command the pane stays as it is until the test is done with it.
    std::string script =
        command + "; " + Tmux() + " wait-for -S drawn; " + Tmux() + " wait-for end";
    started_ =
        std::system((Tmux() + " -f " + config_.string() + " new-session -d -s demo -x " +
                     std::to_string(columns) + " -y " + std::to_string(rows) + " '" + script + "'")
                        .c_str()) == 0 &&
        std::system((Tmux() + " wait-for drawn").c_str()) == 0;
  }
  ~TmuxPane() {
    if (std::system((Tmux() + " kill-server 2>/dev/null").c_str()) != 0) {
      // The server is gone already.
    }
    std::filesystem::remove(config_);
  }

  bool started() const { return started_; }
  std::vector<std::string> Capture() const {
    return Lines(qm::testing::CommandOutput(Tmux() + " capture-pane -p -t demo"));
  }
  std::string Format(const std::string& format) const {
    std::string value =
        qm::testing::CommandOutput(Tmux() + " display-message -p -t demo '" + format + "'");
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

 private:
  std::string Tmux() const { return "LC_ALL=C.UTF-8 tmux -u -L " + socket_; }
  // Each pane has a server of its own: the one before may still be going away.
  static inline int panes_made_ = 0;
  std::string socket_;
  std::filesystem::path config_;
  bool started_ = false;
};

TEST(TerminalTmuxTest, LivePaneMatchesTheTextForm) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not installed";
  static const struct {
    const char* name;
    const char* adapter;
    int screen_rows;
    int pane_rows;
    int first_shown_row;  // the screen's row on the pane's first row
    int prompt_row;       // where the cursor stands after the final line end (1-based)
  } kCases[] = {
      {"vga 25 on a taller pane", "vga", 25, 30, 1, 26},
      {"vga 50", "vga", 50, 52, 1, 51},
      {"ega-mono", "ega-mono", 25, 27, 1, 26},
      {"cga: the exit row is 24", "cga", 25, 30, 1, 25},
      {"pane of the screen's height scrolls by one", "vga", 25, 25, 2, 25},
  };
  for (const auto& row : kCases) {
    std::string demo =
        std::string(QM_SCREEN_DEMO) + " " + row.adapter + " " + std::to_string(row.screen_rows);
    std::vector<std::string> text = Lines(qm::testing::CommandOutput(demo + " text"));
    ASSERT_EQ(text.size(), static_cast<size_t>(row.screen_rows)) << row.name;

    TmuxPane pane(row.pane_rows, 80, demo);
    ASSERT_TRUE(pane.started()) << row.name;
    ASSERT_EQ(pane.Format("#{pane_height}"), std::to_string(row.pane_rows)) << row.name;
    std::vector<std::string> shown = pane.Capture();
    ASSERT_GE(shown.size(), static_cast<size_t>(row.screen_rows - row.first_shown_row + 1))
        << row.name;
    for (int r = row.first_shown_row; r <= row.screen_rows; ++r) {
      EXPECT_EQ(shown[r - row.first_shown_row], text[r - 1]) << row.name << ", screen row " << r;
    }
    for (size_t r = row.screen_rows - row.first_shown_row + 1; r < shown.size(); ++r) {
      EXPECT_EQ(shown[r], "") << row.name << ", pane row " << r + 1;
    }
    EXPECT_EQ(pane.Format("#{cursor_y}"), std::to_string(row.prompt_row - 1)) << row.name;
    EXPECT_EQ(pane.Format("#{cursor_x}"), "0") << row.name;
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "1") << row.name;
  }
}

}  // namespace
