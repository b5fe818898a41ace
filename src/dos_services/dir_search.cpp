#include "dos_services/dir_search.h"

#include <string>

#include "dos_services/critical_error_guard.h"
#include "platform/dos/environment.h"
#include "platform/dos/machine.h"

namespace qm {

namespace {

using platform::FarPtr;
using platform::Memory;
using platform::Pc;

constexpr int16_t kInvalidFunctionStatus = 0x0100 | platform::kDosInvalidFunction;
constexpr int16_t kNotFoundStatus = 0x0100 | platform::kDosFileNotFound;

// The longest name sought, its zero byte included, and the longest candidate path handed to
// find-first: directory + "\" + name + zero byte.
constexpr size_t kMaxNameBytes = 15;
constexpr size_t kMaxCandidateBytes = 94;

// Writes `bytes` and a zero byte into the first bytes of `target`, leaving its length alone.
// Returns false, writing nothing, when they do not fit.
bool WriteZeroEnded(const std::string& bytes, Text& target) {
  if (bytes.size() + 1 > target.size()) return false;
  target.replace(0, bytes.size(), bytes);
  target[bytes.size()] = '\0';
  return true;
}

// Reads the PATH= value of an environment block, one entry at a time. The search for PATH=
// and the first entry together read no more than the block's scan limit.
class PathEntries {
 public:
  explicit PathEntries(const platform::EnvironmentBlock& block) : block_(block) {}

  // Finds the first "PATH=" anywhere in the block (so a name that only ends in PATH counts);
  // false at the end of the block or when the limit runs out first.
  bool FindValue() {
    for (uint32_t at = 0; budget_ > 0; ++at) {
      --budget_;
      uint16_t offset = static_cast<uint16_t>(at);
      if (block_.At(offset) == 0 && block_.At(static_cast<uint16_t>(offset + 1)) == 0) {
        return false;
      }
      if (Matches(offset, "PATH=")) {
        next_ = at + 5;
        return true;
      }
    }
    return false;
  }

  // The next entry into `entry`: bytes up to a ";" (consumed) or a zero byte (not consumed,
  // so that every later entry is empty). False when the first entry runs past the limit, or
  // an entry runs past the end of the segment.
  bool Next(std::string& entry) {
    entry.clear();
    while (true) {
      if (next_ > 0xFFFF) return false;
      uint8_t byte = block_.At(next_);
      if (byte == 0) break;
      ++next_;
      if (byte == ';') break;
      if (first_entry_) {
        if (budget_ == 0) return false;
        --budget_;
      }
      entry.push_back(static_cast<char>(byte));
    }
    first_entry_ = false;
    return true;
  }

 private:
  bool Matches(uint16_t offset, const char* text) const {
    for (uint16_t i = 0; text[i] != '\0'; ++i) {
      if (block_.At(static_cast<uint16_t>(offset + i)) != static_cast<uint8_t>(text[i])) {
        return false;
      }
    }
    return true;
  }

  const platform::EnvironmentBlock& block_;
  uint32_t budget_ = platform::EnvironmentBlock::kScanLimit;
  uint32_t next_ = 0;
  bool first_entry_ = true;
};

}  // namespace

void DirOp(int16_t& op, int16_t& drive, Text& path, int16_t& status) {
  CriticalErrorGuard guard;
  if (op == kOpCurrentDirectory) {
    auto directory = Pc().dos.CurrentDirectory(static_cast<uint8_t>(drive & 0xFF));
    status = guard.StepStatus(directory.error);
    // A path text too short for the directory is left as it was rather than cut.
    if (status == 0) WriteZeroEnded(directory.value, path);
  } else {
    status = kInvalidFunctionStatus;
  }
  // The default drive goes back in every case, into the low byte only.
  uint16_t current = static_cast<uint16_t>(Pc().dos.CurrentDrive() + 1);
  drive = static_cast<int16_t>((static_cast<uint16_t>(drive) & 0xFF00) | (current & 0xFF));
}

void FindOnPath(Text& name, int16_t& attribute, Text& result, int16_t& status) {
  // DOS 3 and later give the program segment prefix through 62h, DOS 2 through 51h; both
  // answer the same here.
  uint16_t psp = Pc().dos.CurrentPsp();
  CriticalErrorGuard guard;
  status = kNotFoundStatus;
  if (name.empty() || name.size() > kMaxNameBytes) return;
  const std::string sought = name;
  const uint8_t attributes = static_cast<uint8_t>(attribute & 0xFF);
  Pc().dos.SetDta(FarPtr{Memory::kProgramDataSegment, dos_storage::kFindOnPathDtaOffset});

  // Each candidate is a search of its own: a device error that failed one (a drive not
  // ready in PATH) must not fail the entries after it.
  auto found = [&](const std::string& candidate) {
    guard.ForgetDeviceError();
    return guard.StepStatus(Pc().dos.FindFirst(candidate, attributes).error) == 0;
  };
  if (found(sought + '\0')) {
    if (!result.empty()) result[0] = '\0';
    status = 0;
    return;
  }

  const platform::EnvironmentBlock block(Pc().memory, psp);
  PathEntries entries(block);
  if (!entries.FindValue()) return;
  std::string directory;
  // An empty entry is the end of the value; one in the middle (";;") ends the search too.
  while (entries.Next(directory) && !directory.empty()) {
    std::string candidate = directory;
    if (candidate.back() != '\\') candidate.push_back('\\');
    candidate += sought;
    candidate.push_back('\0');
    // Entries too long for a DOS path, or for the caller's result, are passed over.
    if (candidate.size() > kMaxCandidateBytes || directory.size() + 1 > result.size()) continue;
    if (found(candidate)) {
      WriteZeroEnded(directory, result);
      status = 0;
      return;
    }
  }
}

}  // namespace qm
