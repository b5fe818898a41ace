/*
 * Lets a test act as the far end of a program's descriptors, through a pipe or a pseudo-terminal,
 * and collects what a shell command prints. Both classes hold -1 for a descriptor that is not
 * open, and their destructors close only what is not -1. Short or failed writes show up as gtest
 * failures, not as return values.
 */
#include "host_channels_test_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace qm::testing {

std::string CommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

Pipe::Pipe() { EXPECT_EQ(pipe(fds_), 0); }

Pipe::~Pipe() {
  CloseWriter();
  if (fds_[0] >= 0) close(fds_[0]);
}

void Pipe::Write(const std::string& bytes) {
  ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void Pipe::CloseWriter() {
  if (fds_[1] >= 0) close(fds_[1]);
  // The -1 keeps a second call, as from the destructor after ReadAll, from closing a number the
  // system may have given out again.
  fds_[1] = -1;
}

std::string Pipe::ReadAll() {
  // read reports the end only when no write end is open; with this one open the loop would block.
  CloseWriter();
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) {
    all.append(buffer, static_cast<size_t>(n));
  }
  return all;
}

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  const char* name = ptsname(master_);
  if (name != nullptr) terminal_ = open(name, O_RDWR | O_NOCTTY);
}

PseudoTerminal::~PseudoTerminal() {
  if (terminal_ >= 0) close(terminal_);
  if (master_ >= 0) close(master_);
}

void PseudoTerminal::Type(const std::string& bytes) {
  ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // The bytes pass the line discipline before the terminal side can read them.
  pollfd ready{terminal_, POLLIN, 0};
  poll(&ready, 1, 1000);
}

std::string PseudoTerminal::Output() {
  std::string out;
  pollfd ready{master_, POLLIN, 0};
  char bytes[4096];
  // The poll without a wait guards each read, since a read on an idle master would block.
  while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
    ssize_t got = read(master_, bytes, sizeof bytes);
    if (got <= 0) break;
    out.append(bytes, static_cast<size_t>(got));
  }
  return out;
}

}  // namespace qm::testing
