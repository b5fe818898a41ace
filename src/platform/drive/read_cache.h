// A drive that serves reads from spans of the files read whole from the drive below, as DOS's
// own buffers do, so that the program's small block reads cost one host read per span.
//
// - A span is `span_bytes` (a power of two) at an offset aligned to it. A file has at most two
//   spans at a time, so that a read across a span's end and the next one, which starts
//   before that end as overlapping text windows do, are both served; the cache holds at most
//   kMaxSpans in all. A new span takes the place of the file's older one, or else of the
//   span used least recently. A read of a span or more goes to the host directly.
// - A span holds only the bytes the host's read delivered: a read that asks for more than a
//   span that ended at the end of the file reads the host again, so nothing is ever served
//   past the file's size as it was read, and a file that has grown since is seen.
// - Writes go to the drive below at once; the bytes they put there replace those of every span
//   of the same host file (also one open through another number), and a span whose valid end
//   they continue grows by them. A truncation, or an open that truncates, drops the file's
//   spans. A span goes when its file is closed.
// - What another process writes to a file while it is open here may be seen up to one span
//   late, never later than the next open.
//
// Host errors met while a span is read are not kept: the read then goes to the drive below as
// asked, and answers as that drive does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/drive/drive.h"

namespace qm::platform {

class ReadCache final : public ForwardingDrive {
 public:
  // 64 KiB spans: a scan's reads through them run about ten times as fast as straight from
  // the host and within a tenth of what larger spans give (bench/read_cache_bench), and all the
  // spans held together stay within 1 MiB.
  static constexpr size_t kSpanBytes = size_t{64} << 10;
  static constexpr int kSpansPerFile = 2;
  static constexpr size_t kMaxSpans = 16;

  explicit ReadCache(Drive& below, size_t span_bytes = kSpanBytes);

  HostResult<int> Open(const std::filesystem::path& path, uint8_t flags,
                       uint32_t create_mode) override;
  HostResult<size_t> ReadAt(int file, uint8_t* buffer, size_t count, uint64_t offset) override;
  HostResult<size_t> WriteAt(int file, const uint8_t* buffer, size_t count,
                             uint64_t offset) override;
  HostStatus Truncate(int file, uint64_t length) override;
  HostStatus Close(int file) override;

  // The spans held now, for tests.
  size_t spans() const { return spans_.size(); }

 private:
  // The host file behind a file number: device and inode, or a number of its own when the
  // host could not say, so that it matches only itself.
  struct Identity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const Identity&) const = default;
  };
  struct OpenFile {
    int file = -1;
    Identity identity;
  };
  struct Span {
    int file = -1;
    Identity identity;
    uint64_t start = 0;  // aligned to the span size
    size_t length = 0;   // the bytes the host delivered from `start`
    uint64_t last_use = 0;
    std::unique_ptr<uint8_t[]> bytes;  // span_bytes, only the first `length` of them read
  };

  const OpenFile* FindFile(int file) const;
  // The span of `file` whose aligned range holds `at`, or nullptr.
  Span* SpanAt(int file, uint64_t at);
  // Reads the span at `start` of `open`'s file into its slot; nullptr on a host error, with
  // the slot given up.
  Span* Fill(const OpenFile& open, uint64_t start);
  void DropSpans(const Identity& identity);

  size_t span_bytes_;
  std::vector<OpenFile> files_;
  std::vector<Span> spans_;
  uint64_t uses_ = 0;
  uint64_t unknown_identities_ = 0;
};

}  // namespace qm::platform
