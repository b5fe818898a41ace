#include "platform/drive/journal_drive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

namespace qm::platform {

namespace fs = std::filesystem;

JournalDrive::JournalDrive(Drive& below, RunLabels& labels)
    : ForwardingDrive(below), labels_(labels) {}

HostStatus JournalDrive::Start(const fs::path& path, const JournalFacts& facts) {
  if (below_.Stat(path, /*follow_links=*/false).ok()) return HostStatus{EEXIST};
  HostResult<int> opened = below_.Open(path, kOpenReadWrite | kOpenCreate, 0600);
  if (!opened.ok()) return HostStatus{opened.error};
  journal_ = opened.value;
  const std::string head =
      std::string(kJournalMagic) + EncodeRecord(RecordType::kHead, EncodeFacts(facts));
  int error = below_.LockExclusive(journal_).error;
  if (error == 0) {
    HostResult<size_t> written =
        below_.WriteAt(journal_, reinterpret_cast<const uint8_t*>(head.data()), head.size(), 0);
    error = written.error;
    if (error == 0 && written.value < head.size()) error = ENOSPC;
  }
  if (error != 0) {
    (void)below_.Close(journal_);
    (void)below_.Unlink(path);
    journal_ = -1;
    return HostStatus{error};
  }
  journal_size_ = head.size();
  journal_unsynced_ = true;
  journal_durable_ = false;
  path_ = path;
  return HostStatus{};
}

HostStatus JournalDrive::Finish(const JournalFacts& facts) {
  if (journal_ < 0) return HostStatus{};
  HostStatus status = CommitAll(/*hand_down=*/false);
  (void)AppendTold();
  if (!Append(RecordType::kTail, EncodeFacts(facts)) && status.ok()) status.error = ENOSPC;
  if (HostStatus synced = SyncJournal(/*data_only=*/false); status.ok()) status = synced;
  (void)below_.Close(journal_);
  journal_ = -1;
  return status;
}

bool JournalDrive::Append(RecordType type, const std::string& payload) {
  if (broken_ || journal_ < 0) return false;
  AppendRecord(buffer_, type, payload);
  journal_unsynced_ = true;
  return buffer_.size() < kJournalBufferLimit || WriteRecords();
}

bool JournalDrive::WriteRecords() {
  if (broken_) return false;
  if (buffer_.empty()) return true;
  HostResult<size_t> written = below_.WriteAt(
      journal_, reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size(), journal_size_);
  if (!written.ok() || written.value < buffer_.size()) {
    // A part of a record may have reached the file; the reader knows it as a torn tail.
    broken_ = true;
    return false;
  }
  journal_size_ += buffer_.size();
  buffer_.clear();
  return true;
}

bool JournalDrive::AppendTold() {
  const JournalFacts facts = labels_.TakeFacts();
  if (!facts.empty() && !Append(RecordType::kHead, EncodeFacts(facts))) return false;
  for (auto& [place, text] : labels_.TakeWords()) {
    if (!Append(RecordType::kWord, EncodeWord({place, std::move(text)}))) return false;
  }
  return true;
}

HostStatus JournalDrive::SyncJournal(bool data_only) {
  if (!WriteRecords()) return HostStatus{ENOSPC};
  // The first sync also keeps the journal's size and its name.
  HostStatus synced = below_.Sync(journal_, data_only && journal_durable_);
  if (synced.ok()) {
    ++syncs_;
    if (!journal_durable_) {
      synced = below_.SyncDirectory(path_.parent_path());
      if (synced.ok()) ++syncs_;
    }
  }
  if (!synced.ok()) {
    broken_ = true;
    return synced;
  }
  journal_durable_ = true;
  journal_unsynced_ = false;
  return synced;
}

void JournalDrive::DropHeld() {
  for (auto& [n, f] : files_) {
    f.held.clear();
    f.arena.clear();
  }
  held_bytes_ = 0;
  held_writes_ = 0;
}

JournalDrive::OpenFile* JournalDrive::Find(int number) {
  if (number == found_number_) return found_;
  auto it = files_.find(number);
  if (it == files_.end()) return nullptr;
  found_number_ = number;
  found_ = &it->second;
  return found_;
}

HostStatus JournalDrive::Commit(OpenFile& file, int number, bool hand_down) {
  if (!file.held.empty()) {
    if (journal_unsynced_ || broken_) {
      if (HostStatus synced = SyncJournal(/*data_only=*/true); !synced.ok()) {
        // Originals that may not be durable: their replacements never reach the file.
        DropHeld();
        return synced;
      }
    }
    // The held stars go whatever the writes answer; the vector and arena keep their room.
    held_writes_ -= file.held.size();
    held_bytes_ -= file.arena.size();
    int error = 0;
    for (const Held& h : file.held) {
      HostResult<size_t> written = below_.WriteAt(
          number, reinterpret_cast<const uint8_t*>(file.arena.data() + h.at), h.length, h.offset);
      error = written.error != 0 ? written.error : written.value < h.length ? ENOSPC : 0;
      if (error != 0) break;
    }
    file.held.clear();
    file.arena.clear();
    if (error != 0) return HostStatus{error};
    file.unsynced = true;
  }
  if (hand_down && file.unsynced) return below_.Flush(number);
  return HostStatus{};
}

HostStatus JournalDrive::CommitAll(bool hand_down) {
  HostStatus status;
  for (auto& [number, file] : files_) {
    HostStatus done = Commit(file, number, hand_down);
    if (status.ok()) status = done;
  }
  return status;
}

uint64_t JournalDrive::JournalIdOf(OpenFile& file, int number) {
  if (file.journal_id != 0) return file.journal_id;
  JournalFile record;
  record.id = next_file_id_++;
  record.host_path = file.path.string();
  record.dos_name = last_dos_name_;
  // The file's identity is what its open handle reaches, which its path may no longer name.
  if (HostResult<FileStat> st = below_.Stat(file.path, /*follow_links=*/true); st.ok()) {
    record.device = st.value.device;
    record.inode = st.value.inode;
  }
  if (HostResult<uint64_t> size = below_.Size(number); size.ok()) record.size = size.value;
  if (!Append(RecordType::kFile, EncodeFile(record))) return 0;
  file.journal_id = record.id;
  return record.id;
}

HostStatus JournalDrive::BeginCall(DosOp op, std::string_view dos_name) {
  // Only a write's name can reach a file record (JournalIdOf): a run's many reads and seeks
  // copy nothing.
  if (op == DosOp::kWrite) last_dos_name_.assign(dos_name);
  return below_.BeginCall(op, dos_name);
}

HostResult<int> JournalDrive::Open(const fs::path& path, uint8_t flags, uint32_t create_mode) {
  HostResult<int> opened = below_.Open(path, flags, create_mode);
  if (opened.ok() && journal_ >= 0) {
    OpenFile& file = files_[opened.value];
    file = OpenFile{};
    file.path = path;
  }
  return opened;
}

HostResult<size_t> JournalDrive::ReadAt(int file, uint8_t* buffer, size_t count, uint64_t offset) {
  HostResult<size_t> read = below_.ReadAt(file, buffer, count, offset);
  const OpenFile* f = Find(file);
  if (f == nullptr || f->held.empty()) return read;
  // Held bytes are what the program wrote: it reads them back as written. They never lie
  // past what the host file holds, since a replacement only writes over bytes it read.
  const uint64_t end = offset + read.value;
  auto h = std::partition_point(f->held.begin(), f->held.end(),
                                [&](const Held& held) { return held.end() <= offset; });
  for (; h != f->held.end() && h->offset < end; ++h) {
    const uint64_t from = std::max(offset, h->offset);
    const uint64_t to = std::min(end, h->end());
    std::memcpy(buffer + (from - offset), f->arena.data() + h->at + (from - h->offset), to - from);
  }
  return read;
}

HostResult<size_t> JournalDrive::WriteAt(int file, const uint8_t* buffer, size_t count,
                                         uint64_t offset) {
  OpenFile* found = Find(file);
  if (found == nullptr) return below_.WriteAt(file, buffer, count, offset);
  OpenFile& f = *found;
  const std::string* label = labels_.label();
  if (label == nullptr) {
    const bool in_order = labels_.TakeInOrder();
    // A line in order after a journal failure would cover stars that were dropped: it takes
    // nothing, as on a full disk, so that the conference gets no mark and the run ends.
    if (in_order && broken_) return HostResult<size_t>{0, 0};
    HostStatus committed =
        in_order ? CommitAll(/*hand_down=*/true) : Commit(f, file, /*hand_down=*/false);
    if (!committed.ok()) return HostResult<size_t>{0, in_order && broken_ ? 0 : committed.error};
    HostResult<size_t> written = below_.WriteAt(file, buffer, count, offset);
    if (in_order && written.ok() && written.value > 0) {
      if (HostStatus synced = below_.Sync(file, /*data_only=*/f.synced_once); !synced.ok()) {
        written.error = synced.error;
      } else {
        ++syncs_;
        f.synced_once = true;
      }
    }
    return written;
  }

  // A replacement: its original bytes into the journal first. Bytes past the end of the file
  // have no original; they are not written, as a full disk would leave them.
  // The size is asked of the host only when the write passes the one last seen: a
  // replacement writes over bytes the program read, and a file that shrank since gives a
  // short read below.
  HostResult<size_t> none;
  if (offset + count > f.known_size) {
    HostResult<uint64_t> size = below_.Size(file);
    if (!size.ok()) return HostResult<size_t>{0, size.error};
    f.known_size = size.value;
  }
  if (offset >= f.known_size) return none;
  const size_t within = static_cast<size_t>(std::min<uint64_t>(count, f.known_size - offset));
  std::string& original = original_;
  original.resize(within);
  HostResult<size_t> read =
      ReadAt(file, reinterpret_cast<uint8_t*>(original.data()), within, offset);
  if (!read.ok()) return HostResult<size_t>{0, read.error};
  original.resize(read.value);
  // Room for every write a commit lets be held, taken once: no growth by doubling past it.
  if (f.held.capacity() == 0) f.held.reserve(kHeldWritesLimit);
  // Bytes already held under this write are committed first, so that held writes never
  // overlap. Within a block replacements come out of offset order: the place is found from
  // the back.
  auto next = f.held.end();
  if (next != f.held.begin() && std::prev(next)->offset > offset) {
    next = std::upper_bound(f.held.begin(), f.held.end(), offset,
                            [](uint64_t at, const Held& held) { return at < held.offset; });
  }
  const bool overlaps = (next != f.held.end() && next->offset < offset + read.value) ||
                        (next != f.held.begin() && std::prev(next)->end() > offset);
  if (overlaps) {
    if (HostStatus committed = Commit(f, file, /*hand_down=*/false); !committed.ok()) return none;
  }
  if (!AppendTold()) return none;
  const uint64_t id = JournalIdOf(f, file);
  if (id == 0) return none;
  const std::string_view written(reinterpret_cast<const char*>(buffer), read.value);
  // The replacement record's payload as EncodeReplacement lays it out, in a reused string.
  payload_.clear();
  PutVarint(payload_, id);
  PutVarint(payload_, offset);
  PutString(payload_, *label);
  PutString(payload_, original);
  // What the replacement writes goes in a record of its own, which earlier readers skip: once
  // a journal while every replacement writes one byte over and over (the stars).
  char byte = 0;
  if (!OneByteOver(written, byte)) {
    if (!Append(RecordType::kWritten, EncodeWritten(written))) return none;
  } else if (fill_ != std::string_view(&byte, 1)) {
    if (!Append(RecordType::kWritten, EncodeWritten(written))) return none;
    fill_.assign(1, byte);
  }
  if (!Append(RecordType::kReplacement, payload_)) return none;
  ++replacements_;
  if (overlaps) next = f.held.end();
  f.held.insert(
      next, Held{offset, static_cast<uint32_t>(read.value), static_cast<uint32_t>(f.arena.size())});
  f.arena.append(written);
  held_bytes_ += read.value;
  ++held_writes_;
  if (held_bytes_ >= kHeldLimit || held_writes_ >= kHeldWritesLimit) {
    if (HostStatus committed = CommitAll(/*hand_down=*/false); !committed.ok()) return none;
  }
  return HostResult<size_t>{read.value, 0};
}

HostStatus JournalDrive::Truncate(int file, uint64_t length) {
  if (OpenFile* f = Find(file)) {
    if (HostStatus committed = Commit(*f, file, /*hand_down=*/false); !committed.ok())
      return committed;
  }
  return below_.Truncate(file, length);
}

HostStatus JournalDrive::Flush(int file) {
  if (OpenFile* f = Find(file)) {
    if (HostStatus committed = Commit(*f, file, /*hand_down=*/false); !committed.ok()) {
      if (f->failed == 0) f->failed = committed.error;
      return committed;
    }
  }
  return below_.Flush(file);
}

HostStatus JournalDrive::Close(int file) {
  auto it = files_.find(file);
  if (it == files_.end()) return below_.Close(file);
  // No sync: the journal keeps the stars durable (4. above).
  HostStatus committed = Commit(it->second, file, /*hand_down=*/false);
  if (committed.ok() && it->second.failed != 0) committed.error = it->second.failed;
  files_.erase(it);
  found_number_ = -1;
  found_ = nullptr;
  HostStatus closed = below_.Close(file);
  return committed.ok() ? closed : committed;
}

HostStatus JournalDrive::Rename(const fs::path& from, const fs::path& to) {
  if (HostStatus committed = CommitAll(/*hand_down=*/true); !committed.ok()) return committed;
  // The journal names a file by its path: a file moving away with stars handed down since
  // its last sync has them synced first, since no settle could find them after.
  for (auto& [number, file] : files_) {
    if (file.path != from || !file.unsynced) continue;
    if (HostStatus synced = below_.Sync(number, /*data_only=*/true); !synced.ok()) return synced;
    ++syncs_;
    file.unsynced = false;
  }
  HostStatus renamed = below_.Rename(from, to);
  if (!renamed.ok() || journal_ < 0) return renamed;
  HostStatus synced = below_.SyncDirectory(to.parent_path());
  if (synced.ok()) ++syncs_;
  if (synced.ok() && from.parent_path() != to.parent_path()) {
    synced = below_.SyncDirectory(from.parent_path());
  }
  return synced;
}

}  // namespace qm::platform
