/*
 * Runs a HostScreen on the write end of a pipe, once per table row, and compares the bytes that
 * arrive with the text form expected. The pipe is read after the HostScreen is gone, so bytes from
 * its destructor would count too.
 */
#include "platform/host/host_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "host_channels_test_util.h"

namespace qm::platform {
namespace {

using testing::Pipe;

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
      HostScreen host(screen, row.output, out.writer());
      EXPECT_FALSE(host.live()) << row.name;
      screen.Locate(1, 1);
      screen.Print("\xC9\xCD\xBB  ");
      screen.Locate(43, 1);
      // The literal is split because a hex escape takes in every hex digit after it: "\xE1eta"
      // would run on into the "e".
      screen.Print(
          "0.54\xE1"
          "eta");
      screen.Locate(43, 79);
      // The 41 bare line ends are the blank rows 2 to 42; the blanks printed after the box corner
      // are dropped.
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
