// Host descriptors for tests of the host devices and screen: a pipe, and a pseudo-terminal
// whose terminal side the program uses while the test types on, and reads from, the other;
// and the output of a shell command, for tests that drive a real terminal (tmux).
#pragma once

#include <string>

namespace qm::testing {

// What the shell command `command` writes on its standard output (empty when it cannot start).
std::string CommandOutput(const std::string& command);

class Pipe {
 public:
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int reader() const { return fds_[0]; }
  int writer() const { return fds_[1]; }
  void Write(const std::string& bytes);
  void CloseWriter();
  // Closes the write end and reads everything that was written.
  std::string ReadAll();

 private:
  int fds_[2] = {-1, -1};
};

class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return terminal_ >= 0; }
  int terminal() const { return terminal_; }
  // Types `bytes` and waits (up to a second) until the terminal side can read them.
  void Type(const std::string& bytes);
  // What was written to the terminal side, without waiting for more.
  std::string Output();

 private:
  int master_ = -1;
  int terminal_ = -1;
};

}  // namespace qm::testing
