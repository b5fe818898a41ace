#include "platform/drive/gathering_drive.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <limits>

namespace qm::platform {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kUnknownDevice = std::numeric_limits<uint64_t>::max();

// The host has no way to reserve room for this file (its file system, or the call itself).
bool CannotReserve(int error) {
  return error == EOPNOTSUPP || error == ENOSYS || error == EINVAL || error == ENODEV;
}

}  // namespace

GatheringDrive::GatheringDrive(Drive& below, size_t buffer_bytes)
    : ForwardingDrive(below), buffer_bytes_(buffer_bytes) {
  assert(buffer_bytes_ >= 2 && buffer_bytes_ <= std::numeric_limits<uint32_t>::max());
}

GatheringDrive::~GatheringDrive() { (void)Flush(); }

GatheringDrive::File* GatheringDrive::Find(int file) {
  for (File& f : files_) {
    if (f.file == file) return &f;
  }
  return nullptr;
}

HostStatus GatheringDrive::Flush() {
  HandDownAll();
  int first = 0;
  for (File& f : files_) {
    if (first == 0) first = f.failed;
    f.failed = 0;
  }
  return HostStatus{first};
}

void GatheringDrive::HandDownAll() {
  for (File& f : files_) {
    if (const int error = HandDown(f); error != 0 && f.failed == 0) f.failed = error;
  }
}

int GatheringDrive::HandDownSameFile(File& own) {
  for (File& f : files_) {
    if (&f == &own || !(f.identity == own.identity)) continue;
    if (const int error = HandDown(f); error != 0 && f.failed == 0) f.failed = error;
  }
  return HandDown(own);
}

void GatheringDrive::HandDownOthers(const File& own) {
  for (File& f : files_) {
    if (&f == &own || !(f.identity == own.identity) || f.held.empty()) continue;
    if (const int error = HandDown(f); error != 0 && f.failed == 0) f.failed = error;
  }
}

int GatheringDrive::HandDown(File& f) {
  if (f.held.empty()) return 0;
  const uint32_t last = f.held.back().second;
  // The stretch as the host holds it now, for the bytes between the ranges: those up to
  // `known` are the host's; a gap past them splits the write.
  uint32_t known = 0;
  if (f.held.size() > 1) {
    if (!read_back_) read_back_ = std::make_unique_for_overwrite<uint8_t[]>(buffer_bytes_);
    const HostResult<size_t> back = below_.ReadAt(f.file, read_back_.get(), last, f.start);
    known = static_cast<uint32_t>(back.value);
  }
  int error = 0;
  size_t i = 0;
  while (i < f.held.size() && error == 0) {
    const uint32_t from = f.held[i].first;
    uint32_t to = f.held[i].second;
    size_t j = i + 1;
    for (; j < f.held.size() && f.held[j].first <= known; ++j) {
      std::memcpy(f.bytes.get() + to, read_back_.get() + to, f.held[j].first - to);
      to = f.held[j].second;
    }
    const size_t count = to - from;
    const HostResult<size_t> written =
        below_.WriteAt(f.file, f.bytes.get() + from, count, f.start + from);
    if (f.sized && written.value > 0) {
      f.known_size = std::max(f.known_size, f.start + from + written.value);
    }
    // A write the host took only part of met a full disk.
    if (!written.ok()) {
      error = written.error;
    } else if (written.value < count) {
      error = ENOSPC;
    }
    i = j;
  }
  f.held.clear();
  return error;
}

bool GatheringDrive::Room(File& f, uint64_t end) {
  if (!f.sized) {
    const HostResult<uint64_t> size = below_.Size(f.file);
    if (!size.ok()) return false;
    f.sized = true;
    f.known_size = size.value;
    f.reserved_end = size.value;
  }
  const uint64_t covered = std::max(f.known_size, f.reserved_end);
  if (end <= covered) return true;
  if (f.cannot_reserve) return false;
  // Room for this write and a buffer more, so that the appends after it need no call.
  const uint64_t to = end + buffer_bytes_;
  const HostStatus reserved = below_.Reserve(f.file, covered, to - covered);
  if (!reserved.ok()) {
    if (CannotReserve(reserved.error)) f.cannot_reserve = true;
    return false;
  }
  f.reserved_end = to;
  return true;
}

void GatheringDrive::Hold(File& f, const uint8_t* buffer, size_t count, uint64_t offset) {
  if (!f.bytes) f.bytes = std::make_unique_for_overwrite<uint8_t[]>(buffer_bytes_);
  if (f.held.empty()) {
    f.start = offset;
  } else if (offset < f.start) {
    // The stretch now begins at this write.
    const auto shift = static_cast<uint32_t>(f.start - offset);
    std::memmove(f.bytes.get() + shift, f.bytes.get(), f.held.back().second);
    for (auto& range : f.held) {
      range.first += shift;
      range.second += shift;
    }
    f.start = offset;
  }
  const auto from = static_cast<uint32_t>(offset - f.start);
  const auto to = static_cast<uint32_t>(from + count);
  std::memcpy(f.bytes.get() + from, buffer, count);
  // The ranges stay sorted and apart: this one joins every range it meets or touches.
  auto first = std::lower_bound(f.held.begin(), f.held.end(), from,
                                [](const auto& range, uint32_t at) { return range.second < at; });
  auto past = first;
  uint32_t joined_from = from;
  uint32_t joined_to = to;
  while (past != f.held.end() && past->first <= to) {
    joined_from = std::min(joined_from, past->first);
    joined_to = std::max(joined_to, past->second);
    ++past;
  }
  first = f.held.erase(first, past);
  f.held.insert(first, {joined_from, joined_to});
}

HostResult<int> GatheringDrive::Open(const fs::path& path, uint8_t flags, uint32_t create_mode) {
  // An open that cuts a file to nothing comes after every write held for it.
  if ((flags & kOpenCreate) != 0) HandDownAll();
  HostResult<int> opened = below_.Open(path, flags, create_mode);
  if (!opened.ok()) return opened;
  File f;
  f.file = opened.value;
  const HostResult<FileStat> st = below_.Stat(path, /*follow_links=*/true);
  if (st.ok()) {
    f.identity = Identity{st.value.device, st.value.inode};
  } else {
    f.identity = Identity{kUnknownDevice, unknown_identities_++};
  }
  // A file number the host hands out again belongs to the new file only.
  std::erase_if(files_, [&](const File& other) { return other.file == f.file; });
  files_.push_back(std::move(f));
  return opened;
}

HostResult<size_t> GatheringDrive::ReadAt(int file, uint8_t* buffer, size_t count,
                                          uint64_t offset) {
  File* f = Find(file);
  HostResult<size_t> read = below_.ReadAt(file, buffer, count, offset);
  if (f == nullptr) return read;
  const uint64_t end = offset + count;
  const uint64_t delivered = offset + read.value;
  for (const File& g : files_) {
    if (!(g.identity == f->identity)) continue;
    for (const auto& [from, to] : g.held) {
      const uint64_t a = std::max(offset, g.start + from);
      const uint64_t b = std::min(end, g.start + to);
      // Held bytes past what the host delivered, or beyond a short read (the file is longer
      // with them): they go down, and the read is made again.
      if ((a < b && b > delivered) || (delivered < end && g.start + to > delivered)) {
        if (const int error = HandDownSameFile(*f); error != 0 && f->failed == 0) {
          f->failed = error;
        }
        return below_.ReadAt(file, buffer, count, offset);
      }
      if (a >= b) continue;
      std::memcpy(buffer + (a - offset), g.bytes.get() + (a - g.start), b - a);
    }
  }
  return read;
}

HostResult<size_t> GatheringDrive::WriteAt(int file, const uint8_t* buffer, size_t count,
                                           uint64_t offset) {
  File* f = Find(file);
  if (f == nullptr || count == 0) return below_.WriteAt(file, buffer, count, offset);
  HostResult<size_t> result;
  if (f->failed != 0) {
    result.error = std::exchange(f->failed, 0);
    return result;
  }
  // Another number of the same host file goes down first, so that the host sees the writes
  // in the order they were made.
  HandDownOthers(*f);
  const uint64_t end = offset + count;
  bool fits = count < buffer_bytes_ / 2;
  if (fits && !f->held.empty()) {
    const uint64_t first = std::min(f->start, offset);
    const uint64_t last = std::max(f->start + f->held.back().second, end);
    if (last - first > buffer_bytes_) {
      if (const int error = HandDown(*f); error != 0) {
        result.error = error;
        return result;
      }
    }
  }
  if (fits) fits = Room(*f, end);
  if (!fits) {
    if (const int error = HandDown(*f); error != 0) {
      result.error = error;
      return result;
    }
    result = below_.WriteAt(file, buffer, count, offset);
    if (f->sized && result.value > 0)
      f->known_size = std::max(f->known_size, offset + result.value);
    return result;
  }
  Hold(*f, buffer, count, offset);
  result.value = count;
  return result;
}

HostResult<uint64_t> GatheringDrive::Size(int file) {
  HostResult<uint64_t> size = below_.Size(file);
  File* f = Find(file);
  if (!size.ok() || f == nullptr) return size;
  if (f->sized) f->known_size = size.value;
  for (const File& g : files_) {
    if (g.identity == f->identity && !g.held.empty()) {
      size.value = std::max(size.value, g.start + g.held.back().second);
    }
  }
  return size;
}

HostStatus GatheringDrive::Truncate(int file, uint64_t length) {
  File* f = Find(file);
  if (f != nullptr) {
    if (const int error = HandDownSameFile(*f); error != 0) return HostStatus{error};
  }
  const HostStatus cut = below_.Truncate(file, length);
  if (f != nullptr && cut.ok()) {
    // What was reserved past the new end may be given back with the cut.
    f->sized = true;
    f->known_size = length;
    f->reserved_end = length;
  }
  return cut;
}

HostStatus GatheringDrive::Flush(int file) {
  File* f = Find(file);
  if (f == nullptr) return below_.Flush(file);
  if (const int error = HandDownSameFile(*f); error != 0) {
    // Also the close's answer, so that a caller that goes on to close meets it there.
    if (f->failed == 0) f->failed = error;
    return HostStatus{error};
  }
  return below_.Flush(file);
}

HostStatus GatheringDrive::Sync(int file, bool data_only) {
  if (const HostStatus flushed = Flush(file); !flushed.ok()) return flushed;
  return below_.Sync(file, data_only);
}

HostStatus GatheringDrive::StartWriteback(int file) {
  if (const HostStatus flushed = Flush(file); !flushed.ok()) return flushed;
  return below_.StartWriteback(file);
}

HostStatus GatheringDrive::Close(int file) {
  int error = 0;
  if (File* f = Find(file)) {
    error = std::exchange(f->failed, 0);
    if (const int handed = HandDown(*f); error == 0) error = handed;
    std::erase_if(files_, [&](const File& other) { return other.file == file; });
  }
  const HostStatus closed = below_.Close(file);
  return error != 0 ? HostStatus{error} : closed;
}

HostStatus GatheringDrive::Rename(const fs::path& from, const fs::path& to) {
  HandDownAll();
  return below_.Rename(from, to);
}

HostStatus GatheringDrive::Unlink(const fs::path& path) {
  HandDownAll();
  return below_.Unlink(path);
}

}  // namespace qm::platform
