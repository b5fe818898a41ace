#include "runtime/text_statements.h"

#include <cmath>

#include "platform/dos/machine.h"
#include "platform/dos/runtime_failure.h"
#include "runtime/fatal_paths.h"

namespace qm {

namespace {

platform::TextFiles& Files() { return platform::Pc().text_files; }

// A statement's outcome: a failure enters the trap while it is armed. Once OrderlyExit has
// disarmed it, the run is ending anyway, so the failure is passed over and the statement
// returns with what it has.
void Check(int16_t status) {
  if (status != 0 && FailureTrapArmed()) FailureTrap(status);
}

}  // namespace

int16_t OpenTextFile(const Text& name, platform::TextMode mode) {
  int16_t file = 0;
  Check(Files().Open(name, mode, file));
  return file;
}

Text ReadTextLine(int16_t file) {
  Text line;
  Check(Files().ReadLine(file, line));
  return line;
}

double ReadTextNumber(int16_t file) {
  double value = 0;
  Check(Files().ReadNumber(file, value));
  return value;
}

bool TextAtEnd(int16_t file) {
  bool at_end = true;
  Check(Files().AtEnd(file, at_end));
  return at_end;
}

void WriteTextLine(int16_t file, const Text& line) { Check(Files().WriteLine(file, line)); }

void CloseTextFile(int16_t file) { Check(Files().Close(file)); }

void CloseAllFiles() { Check(Files().CloseAll()); }

void DeleteTextFile(const Text& name) { Check(Files().Delete(name)); }

void RenameTextFile(const Text& from, const Text& to) { Check(Files().Rename(from, to)); }

namespace {

// Rounds half to even (the default rounding of the floating-point unit) and checks the range;
// a value outside it, or not a number at all, is an overflow.
double RoundedInRange(double value, double low, double high) {
  const double rounded = std::nearbyint(value);
  if (!(rounded >= low && rounded <= high)) {
    Check(platform::kFailOverflow);
    return 0;
  }
  return rounded;
}

}  // namespace

int16_t ToInteger(double value) {
  return static_cast<int16_t>(RoundedInRange(value, -32768.0, 32767.0));
}

int32_t ToLong(double value) {
  return static_cast<int32_t>(RoundedInRange(value, -2147483648.0, 2147483647.0));
}

}  // namespace qm
