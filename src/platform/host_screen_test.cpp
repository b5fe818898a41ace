/*
 * Checks the text form HostScreen writes to something that is not a terminal. Each case paints an
 * EGA screen of 43 rows, ends it with or without the final line end, calls Finish and reads the
 * pipe. The output must be the screen as it stood, or nothing for kNone.
 */
#include "platform/host_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace qm::platform {
namespace {

// Standard output as a pipe, as in a nightly job.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe(fds_), 0); }
  ~Pipe() {
    CloseWriteEnd();
    close(fds_[0]);
  }
  int write_end() const { return fds_[1]; }
  void CloseWriteEnd() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }
  std::string ReadAll() {
    // read reports the end only when no write end is open; without this the loop would wait
    // forever.
    CloseWriteEnd();
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    return all;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(HostScreenTest, TextFormIsTheScreenBeforeTheFinalLineEnd) {
  static const struct {
    const char* name;
    ScreenOutput output;
    bool final_line_end;
    bool writes;
  } kCases[] = {
      {"auto on a pipe", ScreenOutput::kAuto, true, true},
      {"text", ScreenOutput::kText, true, true},
      {"ended without its final line end", ScreenOutput::kAuto, false, true},
      {"none", ScreenOutput::kNone, true, false},
  };
  for (const auto& row : kCases) {
    Memory memory;
    VideoHardware video(memory, Adapter::kEga, 43);
    TextScreen screen(memory, video);
    Pipe out;
    std::string expected;
    {
      HostScreen host(screen, row.output, out.write_end());
      EXPECT_FALSE(host.live()) << row.name;
      screen.Locate(1, 1);
      screen.Print("\xC9\xCD\xBB  ");
      screen.Locate(43, 1);
      screen.Print(
          "0.54\xE1"
          "eta");
      screen.Locate(43, 79);
      // Row 1 loses its trailing blanks, 41 line ends stand for empty rows 2 to 42, and row 43
      // comes last, not scrolled up by the line end.
      expected = "╔═╗\n" + std::string(41, '\n') + "0.54βeta\n";
      if (row.final_line_end) screen.FinalLineEnd();
      host.Finish();
      host.Finish();  // once only
    }
    EXPECT_EQ(out.ReadAll(), row.writes ? expected : "") << row.name;
  }
}

}  // namespace
}  // namespace qm::platform
