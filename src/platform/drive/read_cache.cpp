#include "platform/drive/read_cache.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

namespace qm::platform {

namespace fs = std::filesystem;

namespace {
constexpr uint64_t kUnknownDevice = std::numeric_limits<uint64_t>::max();
}

ReadCache::ReadCache(Drive& below, size_t span_bytes)
    : ForwardingDrive(below), span_bytes_(span_bytes) {
  assert(span_bytes_ > 0 && (span_bytes_ & (span_bytes_ - 1)) == 0);
}

const ReadCache::OpenFile* ReadCache::FindFile(int file) const {
  for (const OpenFile& open : files_) {
    if (open.file == file) return &open;
  }
  return nullptr;
}

ReadCache::Span* ReadCache::SpanAt(int file, uint64_t at) {
  for (Span& span : spans_) {
    if (span.file == file && at >= span.start && at - span.start < span_bytes_) return &span;
  }
  return nullptr;
}

void ReadCache::DropSpans(const Identity& identity) {
  std::erase_if(spans_, [&](const Span& span) { return span.identity == identity; });
}

HostResult<int> ReadCache::Open(const fs::path& path, uint8_t flags, uint32_t create_mode) {
  HostResult<int> opened = below_.Open(path, flags, create_mode);
  if (!opened.ok()) return opened;
  OpenFile open{opened.value, {}};
  const HostResult<FileStat> st = below_.Stat(path, /*follow_links=*/true);
  if (st.ok()) {
    open.identity = Identity{st.value.device, st.value.inode};
  } else {
    open.identity = Identity{kUnknownDevice, unknown_identities_++};
  }
  // A file number the host hands out again belongs to the new file only.
  std::erase_if(files_, [&](const OpenFile& f) { return f.file == open.file; });
  std::erase_if(spans_, [&](const Span& span) { return span.file == open.file; });
  // The open cut the file to nothing: what other numbers of it hold is gone.
  if ((flags & kOpenCreate) != 0) DropSpans(open.identity);
  files_.push_back(open);
  return opened;
}

ReadCache::Span* ReadCache::Fill(const OpenFile& open, uint64_t start) {
  // The slot: this very span read again, else the older of the file's two, else a new one,
  // else the one used least recently.
  Span* slot = SpanAt(open.file, start);
  if (slot == nullptr) {
    Span* own_oldest = nullptr;
    int own = 0;
    for (Span& span : spans_) {
      if (span.file != open.file) continue;
      ++own;
      if (own_oldest == nullptr || span.last_use < own_oldest->last_use) own_oldest = &span;
    }
    if (own >= kSpansPerFile) {
      slot = own_oldest;
    } else if (spans_.size() < kMaxSpans) {
      slot = &spans_.emplace_back();
    } else {
      slot = &*std::min_element(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) {
        return a.last_use < b.last_use;
      });
    }
  }
  if (!slot->bytes) slot->bytes = std::make_unique_for_overwrite<uint8_t[]>(span_bytes_);
  const HostResult<size_t> read = below_.ReadAt(open.file, slot->bytes.get(), span_bytes_, start);
  if (!read.ok()) {
    spans_.erase(spans_.begin() + (slot - spans_.data()));
    return nullptr;
  }
  slot->file = open.file;
  slot->identity = open.identity;
  slot->start = start;
  slot->length = read.value;
  return slot;
}

HostResult<size_t> ReadCache::ReadAt(int file, uint8_t* buffer, size_t count, uint64_t offset) {
  const OpenFile* open = FindFile(file);
  if (open == nullptr || count >= span_bytes_) return below_.ReadAt(file, buffer, count, offset);
  HostResult<size_t> result;
  while (result.value < count) {
    const uint64_t at = offset + result.value;
    const size_t wanted = count - result.value;
    Span* span = SpanAt(file, at);
    // The span serves when it holds every byte wanted, or it is whole and the rest lies in the
    // next span.
    const bool serves = span != nullptr &&
                        (at + wanted <= span->start + span->length || span->length == span_bytes_);
    if (!serves) {
      span = Fill(*open, at - at % span_bytes_);
      if (span == nullptr) {
        const HostResult<size_t> direct = below_.ReadAt(file, buffer + result.value, wanted, at);
        result.value += direct.value;
        result.error = direct.error;
        return result;
      }
    }
    span->last_use = ++uses_;
    const uint64_t end = span->start + span->length;
    const size_t taken = at < end ? static_cast<size_t>(std::min<uint64_t>(wanted, end - at)) : 0;
    std::memcpy(buffer + result.value, span->bytes.get() + (at - span->start), taken);
    result.value += taken;
    // A span shorter than whole ends where the file ended when it was read.
    if (span->length < span_bytes_ && result.value < count) break;
  }
  return result;
}

HostResult<size_t> ReadCache::WriteAt(int file, const uint8_t* buffer, size_t count,
                                      uint64_t offset) {
  const HostResult<size_t> written = below_.WriteAt(file, buffer, count, offset);
  const OpenFile* open = FindFile(file);
  if (open == nullptr || written.value == 0 || spans_.empty()) return written;
  const uint64_t write_end = offset + written.value;
  for (Span& span : spans_) {
    if (!(span.identity == open->identity)) continue;
    // Bytes over the span's valid ones replace them; bytes that continue them, up to the
    // span's end, make it longer: the host holds them now.
    const uint64_t valid_end = span.start + span.length;
    const uint64_t copy_end =
        offset <= valid_end ? std::min(write_end, span.start + span_bytes_) : valid_end;
    const uint64_t first = std::max(offset, span.start);
    if (first >= copy_end) continue;
    std::memcpy(span.bytes.get() + (first - span.start), buffer + (first - offset),
                static_cast<size_t>(copy_end - first));
    span.length = std::max<size_t>(span.length, static_cast<size_t>(copy_end - span.start));
  }
  return written;
}

HostStatus ReadCache::Truncate(int file, uint64_t length) {
  const HostStatus cut = below_.Truncate(file, length);
  if (const OpenFile* open = FindFile(file)) DropSpans(open->identity);
  return cut;
}

HostStatus ReadCache::Close(int file) {
  std::erase_if(spans_, [&](const Span& span) { return span.file == file; });
  std::erase_if(files_, [&](const OpenFile& open) { return open.file == file; });
  return below_.Close(file);
}

}  // namespace qm::platform
