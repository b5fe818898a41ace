// Draws the program's status screen on the emulated PC and shows it through the host screen,
// for checking the live terminal drawing against the text form of the same screen.
//
//   qm_screen_demo ADAPTER ROWS [auto|text]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos/machine.h"
#include "platform/host/host_screen.h"
#include "runtime/run_state.h"
#include "screen/screen_frame.h"
#include "screen/video_probe.h"
#include "scripted_devices_test_util.h"

namespace {

using qm::platform::Pc;

void DrawStatusScreen() {
  qm::TitleLine = {" QUILLMARK, version " + qm::VersionText + " for Wildcat 4.x BBS data files ",
                   "  ", " "};
  qm::SelectColours(15, 0);
  qm::DrawFrame();
  qm::SelectColours(15, 0);
  qm::ShowCentred(7, "Reading MAKEWILD.DAT");
  qm::SelectColours(7, 0);
  qm::ShowCentred(7, "Reading MAKEWILD.DAT");
  qm::SelectColours(11, 0);
  qm::ShowCentred(9, "Reading Configuration File");
  qm::SelectColours(15, 0);
  Pc().screen.Locate(11, 24);
  Pc().screen.Print("Processing conference #       ");
  Pc().screen.Locate(11, 47);
  Pc().screen.Print(" 12");
  // Every code page 437 byte, 64 to a row.
  for (int row = 0; row < 4; ++row) {
    std::string glyphs;
    for (int i = 0; i < 64; ++i) glyphs += static_cast<char>(row * 64 + i);
    qm::SelectColours(static_cast<int16_t>(row % 2 == 0 ? 7 : 31), 0);
    Pc().screen.Locate(13 + row, 8);
    Pc().screen.Print(glyphs);
  }
  qm::SelectColours(15, 0);
  Pc().screen.Locate(18, 24);
  Pc().screen.Print("Total messages checked: 1234");
  qm::ClearRows(20, 23);
  qm::SelectColours(0, 7);
  qm::ShowCentred(22, ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<");

  // The exit: the whole screen again, the cursor on the exit row, colour 7 on 0, a line end.
  int16_t rows = 0, flags = 0;
  qm::VideoProbe(rows, flags);
  if (rows < 2) rows = 24;
  Pc().screen.ResetOutputRows();
  Pc().screen.Locate(rows, 79);
  Pc().screen.SetColours(7, 0);
  Pc().screen.FinalLineEnd();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: qm_screen_demo ADAPTER ROWS [auto|text]\n", stderr);
    return 2;
  }
  qm::platform::MachineConfig config;
  if (!qm::platform::ParseAdapter(argv[1], config.adapter)) {
    std::fprintf(stderr, "qm_screen_demo: unknown adapter '%s'\n", argv[1]);
    return 2;
  }
  config.rows = std::atoi(argv[2]);
  config.dos.drives.push_back({'C', "/"});
  qm::platform::ScreenOutput output = qm::platform::ScreenOutput::kAuto;
  if (argc > 3 && std::string_view(argv[3]) == "text") output = qm::platform::ScreenOutput::kText;

  qm::platform::Machine machine(config, std::make_unique<qm::platform::ScriptedKeyboard>(),
                                std::make_unique<qm::platform::VirtualClock>(),
                                std::make_unique<qm::platform::RecordingSpeaker>());
  qm::platform::UseMachine use(machine);
  qm::platform::HostScreen host(machine.screen, output, STDOUT_FILENO);
  DrawStatusScreen();
  host.Finish();
  return 0;
}
