// A drive wrapper for tests and benchmarks of the drives above it: it counts the calls that
// reach the drive below by kind and, when asked, fails every read that reaches one byte with a
// host EIO after the bytes before it, as a failing disk would, or holds up every call for a
// fixed time, as a message base on a network share would (each call one round trip).
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/drive/drive.h"

namespace qm::platform {

class CountingDrive final : public ForwardingDrive {
 public:
  explicit CountingDrive(Drive& below, std::chrono::microseconds delay = {})
      : ForwardingDrive(below), delay_(delay) {}

  HostStatus BeginCall(DosOp op, std::string_view dos_name) override {
    return below_.BeginCall(op, dos_name);  // no host work: neither counted nor held up
  }
  HostResult<int> Open(const std::filesystem::path& path, uint8_t flags,
                       uint32_t create_mode) override {
    Other();
    return below_.Open(path, flags, create_mode);
  }
  HostResult<size_t> ReadAt(int file, uint8_t* buffer, size_t count, uint64_t offset) override {
    ++reads;
    Wait();
    if (bad_offset && offset <= *bad_offset && *bad_offset < offset + count) {
      HostResult<size_t> partial = below_.ReadAt(file, buffer, *bad_offset - offset, offset);
      partial.error = EIO;
      return partial;
    }
    return below_.ReadAt(file, buffer, count, offset);
  }
  HostResult<size_t> WriteAt(int file, const uint8_t* buffer, size_t count,
                             uint64_t offset) override {
    ++writes;
    Wait();
    return below_.WriteAt(file, buffer, count, offset);
  }
  HostResult<uint64_t> Size(int file) override {
    Other();
    return below_.Size(file);
  }
  HostStatus Truncate(int file, uint64_t length) override {
    Other();
    return below_.Truncate(file, length);
  }
  HostStatus Reserve(int file, uint64_t offset, uint64_t length) override {
    Other();
    return below_.Reserve(file, offset, length);
  }
  HostStatus Flush(int file) override { return below_.Flush(file); }  // no host call
  HostStatus Sync(int file, bool data_only) override {
    ++syncs;
    Wait();
    return below_.Sync(file, data_only);
  }
  HostStatus SyncDirectory(const std::filesystem::path& directory) override {
    ++syncs;
    Wait();
    return below_.SyncDirectory(directory);
  }
  HostStatus Close(int file) override {
    Other();
    return below_.Close(file);
  }
  HostResult<FileStat> Stat(const std::filesystem::path& path, bool follow_links) override {
    Other();
    return below_.Stat(path, follow_links);
  }
  HostResult<std::vector<std::string>> ListDirectory(
      const std::filesystem::path& directory) override {
    Other();
    return below_.ListDirectory(directory);
  }
  HostStatus MakeDirectory(const std::filesystem::path& path) override {
    Other();
    return below_.MakeDirectory(path);
  }
  HostStatus RemoveDirectory(const std::filesystem::path& path) override {
    Other();
    return below_.RemoveDirectory(path);
  }
  HostStatus Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    Other();
    return below_.Rename(from, to);
  }
  HostStatus Unlink(const std::filesystem::path& path) override {
    Other();
    return below_.Unlink(path);
  }
  HostStatus CanChange(const std::filesystem::path& path) override {
    Other();
    return below_.CanChange(path);
  }

  uint64_t reads = 0;
  uint64_t writes = 0;
  uint64_t syncs = 0;   // none yet: the drive has no call that syncs
  uint64_t others = 0;  // opens, closes, sizes, reservations, names, ...
  std::optional<uint64_t> bad_offset;

 private:
  // Spins rather than sleeps: a sleep overshoots a short delay by tens of microseconds.
  void Wait() const {
    if (delay_.count() == 0) return;
    const auto end = std::chrono::steady_clock::now() + delay_;
    while (std::chrono::steady_clock::now() < end) {
    }
  }
  void Other() {
    ++others;
    Wait();
  }

  std::chrono::microseconds delay_;
};

}  // namespace qm::platform
