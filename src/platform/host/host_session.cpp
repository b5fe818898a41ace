// HostSession: the machine with the host's keyboard, clock and speaker, and its screen shown
// on the host. ReadHostSettings lives in host_settings.cpp.
#include <unistd.h>

#include "platform/host/host_devices.h"
#include "platform/host/host_screen.h"
#include "platform/host/host_settings.h"

namespace qm::platform {

struct HostSession::Impl {
  // Declared in this order so that they go in reverse: the screen puts the terminal's colours
  // and cursor back while the machine still stands, the terminal mode comes back last.
  TerminalModeGuard terminal_mode{STDIN_FILENO};
  std::unique_ptr<Machine> machine;
  std::unique_ptr<HostScreen> screen;
};

HostSession::HostSession(const HostSettings& settings) : impl_(std::make_unique<Impl>()) {
  // With no screen on standard output the speaker keeps off it too: its bell would be the
  // only byte there. Descriptor -1 is no terminal, so that speaker is silent.
  // A check shows no screen and reads no key: its pauses end at once.
  const bool check = settings.machine.check;
  const int speaker_fd = settings.screen == ScreenOutput::kNone || check ? -1 : STDOUT_FILENO;
  impl_->machine = std::make_unique<Machine>(
      settings.machine, check ? MakeEverReadyKeyboard() : MakeHostKeyboard(STDIN_FILENO),
      MakeHostClock(), MakeHostSpeaker(speaker_fd));
  // A terminal that cannot be drawn on gets the text form, as a pipe does.
  const ScreenOutput output = check ? ScreenOutput::kNone
                              : settings.screen == ScreenOutput::kAuto && !settings.terminal_draws
                                  ? ScreenOutput::kText
                                  : settings.screen;
  impl_->screen =
      std::make_unique<HostScreen>(impl_->machine->screen, output, STDOUT_FILENO, settings.colours);
}

HostSession::~HostSession() = default;

Machine& HostSession::machine() { return *impl_->machine; }

void HostSession::Finish() { impl_->screen->Finish(); }

}  // namespace qm::platform
