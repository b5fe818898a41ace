#include "platform/host/host_screen.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/base/stop_signal.h"

namespace qm::platform {

HostScreen::HostScreen(TextScreen& screen, ScreenOutput output, int output_fd, bool colours)
    : screen_(screen), output_fd_(output_fd) {
  bool terminal = isatty(output_fd) == 1;
  if (output == ScreenOutput::kAuto && terminal) {
    winsize size{};
    int rows = screen.rows();
    int columns = kScreenColumns;
    if (ioctl(output_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      rows = size.ws_row;
      columns = size.ws_col;
    }
    renderer_ = std::make_unique<TerminalRenderer>(
        screen, rows, columns, [this](std::string_view bytes) { Write(bytes); }, colours);
    screen_.SetObserver([this] { renderer_->Refresh(); });
    screen_.SetFinalLineEndObserver([this] { renderer_->FinalLineEnd(); });
  } else if (output == ScreenOutput::kAuto || output == ScreenOutput::kText) {
    text_form_ = true;
    screen_.SetFinalLineEndObserver([this] {
      if (!final_text_) final_text_ = screen_.ScreenText();
    });
  }
}

HostScreen::~HostScreen() {
  screen_.SetObserver(nullptr);
  screen_.SetFinalLineEndObserver(nullptr);
  if (renderer_) renderer_->Restore();
}

void HostScreen::Finish() {
  if (finished_) return;
  finished_ = true;
  if (renderer_) renderer_->Restore();
  if (text_form_) Write(final_text_ ? *final_text_ : screen_.ScreenText());
}

void HostScreen::Write(std::string_view bytes) const {
  while (!bytes.empty()) {
    ssize_t written = write(output_fd_, bytes.data(), bytes.size());
    if (written < 0) {
      // A write that a stop signal interrupted (standard output a full pipe, a terminal held
      // by flow control) is given up, so that the stop is not held up behind it.
      if (errno == EINTR && PendingStopSignal() == 0) continue;
      return;  // a closed or failing output: the screen is not the run's business
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace qm::platform
