#include "dos_services/file_services.h"

#include <limits>
#include <vector>

#include "dos_services/critical_error_guard.h"
#include "dos_services/record_buffer.h"
#include "platform/dos/machine.h"

namespace qm {

namespace {

using platform::FarPtr;
using platform::Memory;
using platform::Pc;

constexpr uint8_t kSeekFromStart = 0;
constexpr uint8_t kSeekFromEnd = 2;
// Every kind of entry but the volume label.
constexpr uint8_t kCountMatchesAttributes = 0xF7;
// What an op that this library does not know reports: DOS's "invalid function".
constexpr int16_t kInvalidFunctionStatus = 0x0100 | platform::kDosInvalidFunction;

constexpr uint32_t kConventionalBytes = uint32_t{Memory::kConventionalEndSegment} << 4;

// Moves `count` bytes between the file and segment:offset. A block inside conventional memory
// is transferred in place; one that runs past it goes byte by byte through the memory's own
// access, which wraps at 1 MiB and ignores unmapped addresses as the PC does.
platform::DosResult<uint16_t> Transfer(uint16_t handle, bool write, uint16_t segment,
                                       uint16_t offset, uint16_t count) {
  Memory& memory = Pc().memory;
  uint32_t linear = platform::LinearAddress(segment, offset);
  if (linear + count <= kConventionalBytes) {
    uint8_t* bytes = memory.Bytes(segment, offset);
    return write ? Pc().dos.Write(handle, bytes, count) : Pc().dos.Read(handle, bytes, count);
  }
  std::vector<uint8_t> bounce(count);
  auto at = [linear](uint32_t i) {
    uint32_t address = (linear + i) & 0xFFFFF;
    return FarPtr{static_cast<uint16_t>(address >> 4), static_cast<uint16_t>(address & 0xF)};
  };
  if (write) {
    for (uint32_t i = 0; i < count; ++i) bounce[i] = memory.Read8(at(i).segment, at(i).offset);
    return Pc().dos.Write(handle, bounce.data(), count);
  }
  auto result = Pc().dos.Read(handle, bounce.data(), count);
  if (result.ok()) {
    for (uint32_t i = 0; i < result.value; ++i)
      memory.Write8(at(i).segment, at(i).offset, bounce[i]);
  }
  return result;
}

}  // namespace

void FileOpenClose(int16_t& op, Text& name, int16_t& mode, int16_t& /*attribute*/, int16_t& handle,
                   int16_t& status) {
  CriticalErrorGuard guard;
  if (name.empty()) {
    status = guard.StepStatus(Pc().dos.Close(static_cast<uint16_t>(handle)).error);
    return;
  }
  if (op != kOpOpenRead && op != kOpOpenReadWrite) {
    status = kInvalidFunctionStatus;
    return;
  }
  auto opened = Pc().dos.Open(name, static_cast<uint8_t>(mode & 0xFF));
  // A handle DOS gave out is written even when a device error was recorded on the way, so
  // that the caller still knows it and closes it at the end of the run.
  if (opened.ok()) handle = static_cast<int16_t>(opened.value);
  status = guard.StepStatus(opened.error);
}

void FileSize(int16_t& handle, int32_t& size, int16_t& status) {
  CriticalErrorGuard guard;
  auto end = Pc().dos.Seek(static_cast<uint16_t>(handle), kSeekFromEnd, 0);
  status = guard.StepStatus(end.error);
  if (status != 0) return;
  size = static_cast<int32_t>(end.value);
  auto start = Pc().dos.Seek(static_cast<uint16_t>(handle), kSeekFromStart, 0);
  status = guard.StepStatus(start.error);
}

void FileReadWrite(int16_t& handle, int16_t& op, int32_t& position, int16_t& buffer_segment,
                   int16_t& buffer_offset, int16_t& count, int16_t& status) {
  CriticalErrorGuard guard;
  if (op != kOpRead && op != kOpWrite) {
    status = kInvalidFunctionStatus;
    return;
  }
  // Position 0 means "where the file stands": no seek.
  if (position != 0) {
    auto seek = Pc().dos.Seek(static_cast<uint16_t>(handle), kSeekFromStart, position);
    status = guard.StepStatus(seek.error);
    if (status != 0) return;
  }
  uint16_t segment = buffer_segment == kProgramDataSegment ? Memory::kProgramDataSegment
                                                           : static_cast<uint16_t>(buffer_segment);
  auto moved = Transfer(static_cast<uint16_t>(handle), op == kOpWrite, segment,
                        static_cast<uint16_t>(buffer_offset), static_cast<uint16_t>(count));
  status = guard.StepStatus(moved.error);
  if (status == 0) count = static_cast<int16_t>(moved.value);
}

namespace {

// CountMatches' calls; the DOS error of its find first (0 when it found an entry).
uint16_t CountEntries(const Text& specification, int16_t& count) {
  Pc().dos.SetDta(FarPtr{Memory::kProgramDataSegment, dos_storage::kCountMatchesDtaOffset});
  count = 0;
  const uint16_t first = Pc().dos.FindFirst(specification, kCountMatchesAttributes).error;
  bool found = first == platform::kDosOk;
  while (found && count < std::numeric_limits<int16_t>::max()) {
    ++count;
    found = Pc().dos.FindNext().ok();
  }
  return first;
}

}  // namespace

void CountMatches(Text& specification, int16_t& count) { (void)CountEntries(specification, count); }

void DosVersion(int16_t& version) {
  version = static_cast<int16_t>(Pc().dos.VersionMajor() * 100 + Pc().dos.VersionMinor());
}

int16_t MatchCount(const Text& name) {
  Text specification = name + '\0';
  int16_t count = 0;
  CountMatches(specification, count);
  return count;
}

int16_t MatchCountSeen(const Text& name, int16_t& status) {
  const CriticalErrorGuard guard;
  int16_t count = 0;
  const uint16_t first = CountEntries(name + '\0', count);
  status = first == platform::kDosFailOnInt24 ? guard.StepStatus(first) : int16_t{0};
  return count;
}

bool LockFileMayExist(const Text& name, int16_t& status) {
  const CriticalErrorGuard guard;
  int16_t count = 0;
  const uint16_t first = CountEntries(name + '\0', count);
  const bool absent = first == platform::kDosFileNotFound || first == platform::kDosPathNotFound ||
                      first == platform::kDosNoMoreFiles;
  status = count > 0 || absent ? int16_t{0} : guard.StepStatus(first);
  return count > 0 || status != 0;
}

void RewindForTransferAt(int32_t position, int16_t& handle, int16_t& status) {
  status = 0;
  if (position != 0) return;
  int32_t size = 0;
  FileSize(handle, size, status);
}

void CloseHandle(int16_t& handle, int16_t& status) {
  status = 0;
  if (handle == 0) return;
  int16_t op = 0;
  Text no_name;
  int16_t mode = 0;
  int16_t attribute = 0;
  FileOpenClose(op, no_name, mode, attribute, handle, status);
  if (status == 0) handle = 0;
}

}  // namespace qm
