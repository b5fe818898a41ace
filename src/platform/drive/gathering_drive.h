// A drive that holds what is written to a file back in a buffer, as DOS's own buffers do, and
// hands it to the drive below in large pieces, so that the many small writes of a run (a few
// stars here and there, a log line at a time) cost a host write per buffer and not one each.
//
// - Each open file number has one buffer: a stretch of up to `buffer_bytes` of the file, and
//   in it the byte ranges written. A write that does not fit the stretch with those already
//   held hands them down first. A write of half a buffer or more goes down at once.
// - The held ranges go down as one write: the stretch from the first held byte to the last is
//   read back from the drive below just before, and the bytes between the ranges are written
//   back as read. Where the file on the host ends before a gap, the ranges on either side go
//   down apart. Nothing is written before the first held byte or after the last, so what
//   another process appends to the file is never overwritten.
// - A buffer is handed down when it fills, when its file is closed, truncated, synced or its
//   writeback started, before a rename or an unlink, before another number of the same host
//   file writes, and at Flush.
// - Reads through any number of the same host file see the held bytes; a read that reaches
//   held bytes past the file's end on the host hands them down first. Size counts held bytes.
// - A full disk is met by the write that causes it: before a write that makes the file longer
//   is held, the room for it (and for a buffer more) is reserved on the host (Reserve). Where
//   that fails, or the host cannot reserve, what is held goes down and the write with it.
// - A write that goes down short or fails loses what it held: the error is the answer of the
//   call that handed it down (a write of the same file answers with 0 bytes done), else of the
//   file's next write or its close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/drive/drive.h"

namespace qm::platform {

class GatheringDrive final : public ForwardingDrive {
 public:
  // 256 KiB: a host write and a read back per 256 KiB of scattered replacements, a write per
  // 256 KiB of log lines. Against 64 KiB it takes a quarter of the calls, which a drive whose
  // every call is a round trip feels (bench/whole_run_bench BM_HostCalls: 100 us a call).
  static constexpr size_t kBufferBytes = size_t{256} << 10;

  explicit GatheringDrive(Drive& below, size_t buffer_bytes = kBufferBytes);
  ~GatheringDrive() override;

  // Hands every buffer down; the first error met, or success.
  HostStatus Flush();

  HostResult<int> Open(const std::filesystem::path& path, uint8_t flags,
                       uint32_t create_mode) override;
  HostResult<size_t> ReadAt(int file, uint8_t* buffer, size_t count, uint64_t offset) override;
  HostResult<size_t> WriteAt(int file, const uint8_t* buffer, size_t count,
                             uint64_t offset) override;
  HostResult<uint64_t> Size(int file) override;
  HostStatus Truncate(int file, uint64_t length) override;
  // Hands down the buffers of every number of the file's host file.
  HostStatus Flush(int file) override;
  // Flush, then the sync below: what the sync makes durable holds every write made before it.
  HostStatus Sync(int file, bool data_only) override;
  // Flush, then the writeback below, so that it starts on the held bytes too.
  HostStatus StartWriteback(int file) override;
  HostStatus Close(int file) override;
  HostStatus Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  HostStatus Unlink(const std::filesystem::path& path) override;

 private:
  struct Identity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const Identity&) const = default;
  };
  struct File {
    int file = -1;
    Identity identity;
    // The host's size of the file as far as this drive knows (what it saw and wrote), and
    // the end of the room reserved past it; known_size is valid once `sized`.
    bool sized = false;
    uint64_t known_size = 0;
    uint64_t reserved_end = 0;
    bool cannot_reserve = false;
    int failed = 0;  // a hand-down failed outside a call of this file: its next write or close
    // The buffer: the stretch from `start`, and the ranges held in it (offsets from `start`,
    // sorted, apart from each other).
    uint64_t start = 0;
    std::vector<std::pair<uint32_t, uint32_t>> held;
    std::unique_ptr<uint8_t[]> bytes;
  };

  File* Find(int file);
  // Hands `f`'s buffer down; the error met, or 0.
  int HandDown(File& f);
  // Hands down the buffers of the other numbers of own's host file, noting a failure on the
  // number it belongs to; HandDownSameFile then own's too, whose error is its answer.
  void HandDownOthers(const File& own);
  int HandDownSameFile(File& own);
  // Hands down every buffer, noting each failure on its file.
  void HandDownAll();
  // Makes sure the room for a write up to `end` is reserved; false when the write must go
  // down at once.
  bool Room(File& f, uint64_t end);
  void Hold(File& f, const uint8_t* buffer, size_t count, uint64_t offset);

  size_t buffer_bytes_;
  std::vector<File> files_;
  std::unique_ptr<uint8_t[]> read_back_;  // the stretch as the host holds it, at a hand-down
  uint64_t unknown_identities_ = 0;
};

}  // namespace qm::platform
