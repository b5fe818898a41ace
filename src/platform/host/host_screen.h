// The emulated text screen shown on the host: drawn live when standard output is a terminal
// (or never, or as text at the end, as the screen setting says), the terminal put back as it
// was when this object goes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/host/host_settings.h"
#include "platform/host/terminal_renderer.h"
#include "platform/pc/text_screen.h"

namespace qm::platform {

class HostScreen {
 public:
  // Attaches to `screen`. `output_fd` is the host's standard output: with kAuto the screen is
  // drawn live when it is a terminal (in colour unless `colours` is false), otherwise its text
  // form is written at the end.
  HostScreen(TextScreen& screen, ScreenOutput output, int output_fd, bool colours = true);
  ~HostScreen();
  HostScreen(const HostScreen&) = delete;
  HostScreen& operator=(const HostScreen&) = delete;

  bool live() const { return renderer_ != nullptr; }
  // Once the program has ended: writes the text form when that is the output, i.e. the screen
  // as it stood just before the program's final line end (or as it stands, when the program
  // made none). Only once.
  void Finish();

 private:
  void Write(std::string_view bytes) const;

  TextScreen& screen_;
  int output_fd_;
  bool text_form_ = false;
  bool finished_ = false;
  std::optional<std::string> final_text_;
  std::unique_ptr<TerminalRenderer> renderer_;
};

}  // namespace qm::platform
