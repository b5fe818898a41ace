/*
 * Lets a run change files and directories without writing to the drive below: changes are kept in
 * memory, or in a temporary file once a file has taken many writes. A path is looked up first
 * among the entries the run has set, then under directories it made or removed, and then on the
 * host. An open handle and a directory entry share one Contents, so writes through a handle show
 * under the name. Freeze must come before a file's first change, since it fixes which host bytes
 * still count. Changes then compares the entries with the host and puts each difference into
 * words.
 */
#include "platform/drive/overlay_drive.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace qm::platform {

namespace fs = std::filesystem;

namespace {

// Size of the pieces in which contents are copied to a temporary file and compared with the host,
// so that a large file is not held in memory whole.
constexpr size_t kCompareChunk = 64 * 1024;
// Extents past this many bytes in one file move it to a temporary host file.
constexpr uint64_t kSpillBytes = uint64_t{4} << 20;

// The one spelling under which the maps keep a path: "/bbs/./WC/" becomes "/bbs/WC", while "/"
// keeps its slash. The work is on the text alone, so links are not resolved and letter case
// counts. A map looked up with a path that did not pass through here can miss its entry.
std::string Key(const fs::path& path) {
  std::string key = path.lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

// Wall-clock time since the epoch, since Stat hands it out as a modification time and divides it
// down to seconds.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

template <typename T>
HostResult<T> Failed(int error) {
  HostResult<T> result;
  result.error = error;
  return result;
}

std::string Bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

OverlayDrive::OverlayDrive(Drive& below) : ForwardingDrive(below) {}

// Contents can be reached from both maps, and those removed or replaced while open only from
// files_. Release marks the host file as closed, so meeting the same contents twice closes it
// once.
OverlayDrive::~OverlayDrive() {
  for (auto& [key, entry] : entries_) {
    if (entry.contents) Release(*entry.contents);
  }
  for (auto& [number, contents] : files_) Release(*contents);
}

// Tells what the run sees at a path. The order matters: an entry the run set wins over a hidden
// parent, so a file created in a directory made by the run is found before the walk upwards would
// report ENOENT. Only the host lookup heeds follow_links.
OverlayDrive::View OverlayDrive::ViewOf(const fs::path& path, bool follow_links) {
  View view;
  const std::string key = Key(path);
  if (auto it = entries_.find(key); it != entries_.end()) {
    view.held = true;
    view.entry = &it->second;
    view.kind = it->second.kind;
    if (view.kind == Kind::kGone) view.error = ENOENT;
    return view;
  }
  // Below a directory the run made or removed the host has nothing that counts.
  if (!hiding_.empty()) {
    // Looks at each directory above the path, ending before the root, which is its own parent.
    // With /a/b hidden, /a/b/c/d is found missing when the walk reaches /a/b, whatever the host
    // holds there.
    for (fs::path up = fs::path(key).parent_path(); !up.empty() && up != up.parent_path();
         up = up.parent_path()) {
      if (hiding_.count(Key(up)) != 0) {
        view.held = true;
        view.error = ENOENT;
        return view;
      }
    }
  }
  HostResult<FileStat> st = below_.Stat(path, follow_links);
  if (!st.ok()) {
    view.error = st.error;
    return view;
  }
  view.host = st.value;
  view.kind = st.value.kind == FileKind::kDirectory ? Kind::kDirectory : Kind::kFile;
  return view;
}

// Notes where a host file is and what its stat said, without opening or copying it. The origin
// stays the host path even when the file is renamed in the overlay, because its bytes are still
// read from there.
std::shared_ptr<OverlayDrive::Contents> OverlayDrive::FromHost(const fs::path& path,
                                                               const FileStat& st) {
  auto c = std::make_shared<Contents>();
  c->origin = path;
  c->origin_stat = st;
  c->owner_writable = st.owner_writable;
  c->inode = st.inode;
  return c;
}

// Returns 0 when a name may be added to or taken from the parent directory, otherwise an errno
// value. A directory the run made has no host counterpart to ask, so it allows the change; for the
// rest the host decides, as it would in a real run.
int OverlayDrive::ParentAllowsChange(const fs::path& path) {
  const fs::path parent = fs::path(Key(path)).parent_path();
  View view = ViewOf(parent);
  if (view.kind == Kind::kGone) return view.error;
  if (view.kind != Kind::kDirectory) return ENOTDIR;
  if (view.held) return 0;
  return below_.CanChange(parent).error;
}

// Every change to entries_ goes through here, which keeps children_ in step with it: ListDirectory
// looks up each child name in entries_ and relies on finding it. Names that are gone are recorded
// as children too.
void OverlayDrive::Set(const fs::path& path, Entry entry) {
  const fs::path normal(Key(path));
  entries_[normal.string()] = std::move(entry);
  children_[Key(normal.parent_path())].insert(normal.filename().string());
  Touch(normal.parent_path());
}

// Counts changes to a directory; Stat turns the count into nanoseconds on its times.
void OverlayDrive::Touch(const fs::path& directory) { ++directory_changes_[Key(directory)]; }

OverlayDrive::Contents* OverlayDrive::FileOf(int file) {
  auto it = files_.find(file);
  return it == files_.end() ? nullptr : it->second.get();
}

// Opens the host file on first need and keeps it open until Release. A later read after a Release
// simply opens it again, which the report depends on for files whose handles are closed.
HostResult<size_t> OverlayDrive::ReadOrigin(Contents& c, uint8_t* buffer, size_t count,
                                            uint64_t offset) {
  if (c.origin_file < 0) {
    HostResult<int> opened = below_.Open(c.origin, kOpenRead, 0);
    if (!opened.ok()) return Failed<size_t>(opened.error);
    c.origin_file = opened.value;
  }
  return below_.ReadAt(c.origin_file, buffer, count, offset);
}

// Closes only the host file. The changes stay, so the contents can still be read or reported
// afterwards.
void OverlayDrive::Release(Contents& c) {
  if (c.origin_file >= 0) (void)below_.Close(c.origin_file);
  c.origin_file = -1;
}

// --- Files ---------------------------------------------------------------------------------

HostResult<int> OverlayDrive::Open(const fs::path& path, uint8_t flags, uint32_t create_mode) {
  // Only these access bits are passed to the drive below; the create flag is carried out in the
  // overlay, so the host file keeps its bytes.
  const uint8_t access = flags & kOpenAccessMask;
  const bool create = (flags & kOpenCreate) != 0;
  View view = ViewOf(path);
  std::shared_ptr<Contents> c;
  if (view.kind == Kind::kDirectory) return Failed<int>(EISDIR);
  if (view.kind == Kind::kFile) {
    c = view.held ? view.entry->contents : FromHost(path, view.host);
    // The host refuses what it would refuse a real run: its file is opened with this access.
    if (!c->origin.empty() && (!view.held || access != kOpenRead)) {
      HostResult<int> opened = below_.Open(c->origin, access, 0);
      if (!opened.ok()) return Failed<int>(opened.error);
      // A handle that can read is kept for ReadOrigin. A write-only one has served its purpose
      // once the host has allowed it, and keeping it would make later reads fail.
      if (access != kOpenWrite && c->origin_file < 0) {
        c->origin_file = opened.value;
      } else {
        (void)below_.Close(opened.value);
      }
    }
    // From now on the path is held even if it was opened just for reading, so a second open finds
    // the same contents and sees what the first one writes.
    if (!view.held) Set(path, Entry{Kind::kFile, c, false});
    if (create) {
      // Comes before the length is set to zero, so that origin_size remembers the host's size. The
      // report needs it: a file of 500 bytes created over with 20 is told as cut from 500 to 20.
      Freeze(*c);
      c->changed_ns = NowNs();
      // With no host bytes counting any more, whatever is not written anew reads as zeros if the
      // file grows again.
      c->origin_limit = 0;
      c->length = 0;
      c->extents.clear();
      c->stars.clear();
      c->extent_bytes = 0;
      if (c->spill != nullptr) std::fclose(c->spill);
      c->spill = nullptr;
    }
  } else {
    // An error other than ENOENT, such as a refused lookup, is passed on even when creating,
    // because it does not prove that the name is free.
    if (view.error != ENOENT || !create) return Failed<int>(view.error);
    if (int refused = ParentAllowsChange(path)) return Failed<int>(refused);
    c = std::make_shared<Contents>();
    c->owner_writable = (create_mode & 0200) != 0;
    // There is no host file behind this one, so it counts as changed from the start; otherwise
    // reads and Size would go to an empty origin path.
    c->changed = true;
    c->changed_ns = NowNs();
    c->inode = next_inode_++;
    Set(path, Entry{Kind::kFile, c, false});
  }
  const int number = next_file_++;
  files_[number] = c;
  // Close counts this down and releases the host file at zero.
  ++c->handles;
  HostResult<int> result;
  result.value = number;
  return result;
}

// Marks the point where a file stops following the host. Its size is taken now rather than from
// the first stat, since the host file may have grown meanwhile: one seen at 40000 bytes and now
// 41000 is frozen at 41000. No bytes are copied, so later reads still fetch unwritten parts from
// the host. Further calls do nothing.
void OverlayDrive::Freeze(Contents& c) {
  if (c.changed) return;
  uint64_t size = c.origin_stat.size;
  if (c.origin_file >= 0) {
    HostResult<uint64_t> now = below_.Size(c.origin_file);
    if (now.ok()) size = now.value;
  } else if (!c.origin.empty()) {
    HostResult<FileStat> now = below_.Stat(c.origin, /*follow_links=*/true);
    if (now.ok()) size = now.value.size;
  }
  c.origin_size = c.origin_limit = c.length = size;
  c.changed = true;
}

HostResult<size_t> OverlayDrive::ReadAt(int file, uint8_t* buffer, size_t count, uint64_t offset) {
  Contents* c = FileOf(file);
  if (c == nullptr) return Failed<size_t>(EBADF);
  return ReadContents(*c, buffer, count, offset);
}

HostResult<size_t> OverlayDrive::ReadContents(Contents& c, uint8_t* buffer, size_t count,
                                              uint64_t offset) {
  // An unchanged file is the host's, also as a node of the BBS changes it meanwhile.
  if (!c.changed) return ReadOrigin(c, buffer, count, offset);
  HostResult<size_t> result;
  // Reading at or past the end succeeds with zero bytes.
  if (offset >= c.length) return result;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, c.length - offset));
  // Zeros lie under everything else. A gap that no write covers and that is past origin_limit is
  // left as they are.
  std::memset(buffer, 0, n);
  if (c.spill != nullptr) {
    // Bytes past what the temporary file holds read as zeros, as past a host file's end.
    if (std::fflush(c.spill) != 0 || fseeko(c.spill, static_cast<off_t>(offset), SEEK_SET) != 0) {
      return Failed<size_t>(EIO);
    }
    (void)std::fread(buffer, 1, n, c.spill);
    if (std::ferror(c.spill) != 0) return Failed<size_t>(EIO);
    result.value = n;
    return result;
  }
  if (offset < c.origin_limit) {
    // Host bytes count only below origin_limit. If a 100-byte file was cut to 40 and grown back to
    // 100, a read of it all takes 40 bytes from the host and leaves 60 zeros.
    const size_t from_origin = static_cast<size_t>(std::min<uint64_t>(n, c.origin_limit - offset));
    // A host file that shrank since leaves zeros, as past its end.
    HostResult<size_t> read = ReadOrigin(c, buffer, from_origin, offset);
    if (!read.ok()) return read;
  }
  const uint64_t end = offset + n;
  // The stars first: the extents stand over them.
  auto star = std::lower_bound(
      c.stars.begin(), c.stars.end(),
      std::pair<uint32_t, uint32_t>(
          static_cast<uint32_t>(offset > c.longest_stars ? offset - c.longest_stars : 0), 0));
  // The search starts longest_stars before the offset, as no range starting earlier can reach it:
  // with an offset of 100 and a longest range of 8 it starts at 92. Ranges may overlap one
  // another, so looking back by just one would not do.
  for (; star != c.stars.end() && star->first < end; ++star) {
    const uint64_t lo = std::max<uint64_t>(offset, star->first);
    const uint64_t hi = std::min<uint64_t>(end, uint64_t{star->first} + star->second);
    if (lo < hi) std::memset(buffer + (lo - offset), '*', hi - lo);
  }
  // Extents never overlap or touch, so only the one starting at or before the offset can reach
  // into the read from the left.
  auto it = c.extents.upper_bound(offset);
  if (it != c.extents.begin()) --it;
  for (; it != c.extents.end() && it->first < end; ++it) {
    const uint64_t lo = std::max(offset, it->first);
    const uint64_t hi = std::min(end, it->first + it->second.size());
    if (lo < hi) {
      std::memcpy(buffer + (lo - offset), it->second.data() + (lo - it->first), hi - lo);
    }
  }
  result.value = n;
  return result;
}

HostResult<size_t> OverlayDrive::WriteAt(int file, const uint8_t* buffer, size_t count,
                                         uint64_t offset) {
  Contents* c = FileOf(file);
  if (c == nullptr) return Failed<size_t>(EBADF);
  HostResult<size_t> result;
  result.value = count;
  if (count == 0) return result;
  Freeze(*c);
  c->changed_ns = NowNs();
  // Once there is a temporary file it holds the whole contents, and extents and stars are no
  // longer used.
  if (c->spill != nullptr) {
    if (fseeko(c->spill, static_cast<off_t>(offset), SEEK_SET) != 0 ||
        std::fwrite(buffer, 1, count, c->spill) != count) {
      return Failed<size_t>(EIO);
    }
    c->length = std::max(c->length, offset + count);
    return result;
  }
  // The new extent joins every extent it overlaps or touches. One that starts at or before it
  // grows in place, so that appending to a file (the log) costs only the bytes appended.
  const uint64_t end = offset + count;
  // Finds the leftmost extent to join: the one starting at or before the offset if it reaches the
  // offset, otherwise the next one, which is joined only if it starts no later than the end of the
  // write.
  auto first = c->extents.upper_bound(offset);
  if (first != c->extents.begin() &&
      std::prev(first)->first + std::prev(first)->second.size() >= offset) {
    --first;
  }
  // Stars that meet no extent are kept as their range.
  const bool meets_extent = first != c->extents.end() && first->first <= end;
  // Ranges are kept as 32-bit numbers, so stars that end beyond that go into an extent. Stars that
  // meet an extent must join it as well, because reads lay extents over stars and would show the
  // old bytes.
  if (!meets_extent && end <= UINT32_MAX &&
      std::all_of(buffer, buffer + count, [](uint8_t b) { return b == '*'; })) {
    const std::pair<uint32_t, uint32_t> range(static_cast<uint32_t>(offset),
                                              static_cast<uint32_t>(count));
    // A scan writes forward through a file: the range mostly goes at the end.
    if (c->stars.empty() || c->stars.back() <= range) {
      c->stars.push_back(range);
    } else {
      c->stars.insert(std::upper_bound(c->stars.begin(), c->stars.end(), range), range);
    }
    c->longest_stars = std::max(c->longest_stars, range.second);
    c->length = std::max(c->length, end);
    return result;
  }
  if (first == c->extents.end() || first->first > end) {
    c->extents.emplace(offset, std::string(reinterpret_cast<const char*>(buffer), count));
  } else {
    // Say extents cover 0 to 3 and 10 to 15, and 8 bytes are written at 3. The write ends at 11
    // and meets both, so lo is 0 and hi is 15, and one extent from 0 to 15 replaces the two.
    const uint64_t lo = std::min(first->first, offset);
    auto last = first;
    uint64_t hi = end;
    while (last != c->extents.end() && last->first <= end) {
      hi = std::max(hi, last->first + last->second.size());
      ++last;
    }
    std::string joined;
    if (first->first == lo) {
      // Moving the string out rather than copying it is what keeps appending cheap. Its emptied
      // map entry is erased further down.
      joined = std::move(first->second);
      ++first;
    }
    joined.resize(static_cast<size_t>(hi - lo));
    for (auto it = first; it != last; ++it) {
      std::memcpy(joined.data() + (it->first - lo), it->second.data(), it->second.size());
    }
    // The new bytes go in after the old extents, so that they win where the two overlap.
    std::memcpy(joined.data() + (offset - lo), buffer, count);
    // Searches for lo again, because first may already have stepped past the extent whose string
    // was moved out.
    c->extents.erase(c->extents.lower_bound(lo), last);
    c->extents.emplace(lo, std::move(joined));
  }
  c->length = std::max(c->length, offset + count);
  // Counts bytes written, not bytes held, so writing the same place twice counts twice. Star
  // ranges returned earlier and do not count.
  c->extent_bytes += count;
  // A failed move loses nothing: the extents stay in use, and the next write that adds to them
  // tries again.
  if (c->extent_bytes > kSpillBytes) (void)Spill(*c);
  return result;
}

// Copies the file as the run sees it, host bytes included, into a temporary file. On failure the
// contents are left as they were.
bool OverlayDrive::Spill(Contents& c) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return false;
  std::vector<uint8_t> chunk(kCompareChunk);
  for (uint64_t at = 0; at < c.length;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kCompareChunk, c.length - at));
    const HostResult<size_t> read = ReadContents(c, chunk.data(), n, at);
    if (!read.ok() || std::fwrite(chunk.data(), 1, n, file) != n) {
      std::fclose(file);
      return false;
    }
    at += n;
  }
  // Set only after the copy is complete, since ReadContents would otherwise read from the
  // unfinished file. The extents and stars are dropped last, as the copy was made from them.
  c.spill = file;
  c.extents.clear();
  c.stars.clear();
  c.longest_stars = 0;
  c.extent_bytes = 0;
  return true;
}

HostResult<uint64_t> OverlayDrive::Size(int file) {
  Contents* c = FileOf(file);
  if (c == nullptr) return Failed<uint64_t>(EBADF);
  // An unchanged file has no length of its own yet; asking the host shows growth that happened
  // since it was opened.
  if (!c->changed) {
    if (c->origin_file < 0) {
      HostResult<int> opened = below_.Open(c->origin, kOpenRead, 0);
      if (!opened.ok()) return Failed<uint64_t>(opened.error);
      c->origin_file = opened.value;
    }
    return below_.Size(c->origin_file);
  }
  HostResult<uint64_t> result;
  result.value = c->length;
  return result;
}

HostStatus OverlayDrive::Truncate(int file, uint64_t length) {
  Contents* c = FileOf(file);
  if (c == nullptr) return HostStatus{EBADF};
  Freeze(*c);
  c->changed_ns = NowNs();
  c->length = length;
  // Only ever lowered here, so host bytes that were cut off do not return when the file is made
  // longer again.
  c->origin_limit = std::min(c->origin_limit, length);
  if (c->spill != nullptr) {
    if (std::fflush(c->spill) != 0 ||
        ftruncate(fileno(c->spill), static_cast<off_t>(length)) != 0) {
      return HostStatus{EIO};
    }
    return HostStatus{};
  }
  for (auto it = c->extents.lower_bound(length); it != c->extents.end();) {
    it = c->extents.erase(it);
  }
  if (!c->extents.empty()) {
    // As extents are in order and do not overlap, only the last one left can cross the new end.
    auto& [start, bytes] = *c->extents.rbegin();
    if (start + bytes.size() > length) bytes.resize(static_cast<size_t>(length - start));
  }
  std::erase_if(c->stars, [length](const auto& range) { return range.first >= length; });
  // Star ranges can overlap, so each one is checked. Cut to length 10, a range of 5 from 8 keeps
  // 2. longest_stars may stay too large, which merely makes reads start their search earlier.
  for (auto& [start, stars] : c->stars) {
    if (uint64_t{start} + stars > length) stars = static_cast<uint32_t>(length - start);
  }
  return HostStatus{};
}

HostStatus OverlayDrive::Close(int file) {
  auto it = files_.find(file);
  if (it == files_.end()) return HostStatus{EBADF};
  // Holds the contents past the erase, which may drop the last other reference when the name was
  // removed while the file was open.
  std::shared_ptr<Contents> c = std::move(it->second);
  files_.erase(it);
  if (--c->handles == 0) Release(*c);
  return HostStatus{};
}

// Nothing goes to the host, so there is nothing to flush; only an unknown handle is an error.
HostStatus OverlayDrive::Sync(int file, bool) {
  return HostStatus{FileOf(file) == nullptr ? EBADF : 0};
}

HostStatus OverlayDrive::SyncDirectory(const fs::path&) { return HostStatus{}; }

// --- Names ---------------------------------------------------------------------------------

HostResult<FileStat> OverlayDrive::Stat(const fs::path& path, bool follow_links) {
  View view = ViewOf(path, follow_links);
  if (view.kind == Kind::kGone) return Failed<FileStat>(view.error);
  HostResult<FileStat> result;
  if (!view.held) {
    result.value = view.host;
    // A directory whose entries the run changed shows other times, so that a listing taken
    // before the change is not trusted after it.
    if (view.kind == Kind::kDirectory) {
      if (auto it = directory_changes_.find(Key(path)); it != directory_changes_.end()) {
        // Adds one nanosecond for each change, so every further change gives yet another time.
        result.value.mtime_ns += it->second;
        result.value.ctime_ns += it->second;
      }
    }
    return result;
  }
  FileStat& st = result.value;
  if (view.kind == Kind::kDirectory) {
    st.kind = FileKind::kDirectory;
    st.owner_writable = true;
    auto it = directory_changes_.find(Key(path));
    st.mtime_ns = st.ctime_ns = it == directory_changes_.end() ? 0 : it->second;
    return result;
  }
  const Contents& c = *view.entry->contents;
  // An unchanged file under its own name shows the host's present size and times. Under a new name
  // the host has no such file, so the stat noted at first sight is used.
  if (!c.changed && Key(c.origin) == Key(path)) return below_.Stat(path, follow_links);
  st = c.origin_stat;
  st.kind = FileKind::kRegular;
  st.owner_writable = c.owner_writable;
  st.inode = c.inode;
  if (c.changed) {
    st.size = c.length;
    st.mtime_ns = st.ctime_ns = c.changed_ns;
    st.mtime = static_cast<std::time_t>(c.changed_ns / 1'000'000'000);
  }
  return result;
}

HostResult<std::vector<std::string>> OverlayDrive::ListDirectory(const fs::path& directory) {
  View view = ViewOf(directory);
  if (view.kind == Kind::kGone) return Failed<std::vector<std::string>>(view.error);
  if (view.kind != Kind::kDirectory) return Failed<std::vector<std::string>>(ENOTDIR);
  HostResult<std::vector<std::string>> result;
  if (!view.held) {
    result = below_.ListDirectory(directory);
    if (!result.ok()) return result;
  }
  auto held = children_.find(Key(directory));
  if (held == children_.end()) return result;
  std::vector<std::string>& names = result.value;
  // Taken before names are removed, to tell the host's own names from those the run added; a name
  // in both must be listed once.
  std::set<std::string> listed(names.begin(), names.end());
  std::erase_if(names, [&](const std::string& name) {
    auto it = entries_.find(Key(directory / name));
    return it != entries_.end() && it->second.kind == Kind::kGone;
  });
  // Adds files and directories that exist only in the overlay, including those renamed into this
  // directory.
  for (const std::string& name : held->second) {
    const Entry& entry = entries_.at(Key(directory / name));
    if (entry.kind != Kind::kGone && listed.count(name) == 0) names.push_back(name);
  }
  return result;
}

HostStatus OverlayDrive::MakeDirectory(const fs::path& path) {
  View view = ViewOf(path);
  if (view.kind != Kind::kGone) return HostStatus{EEXIST};
  if (view.error != ENOENT) return HostStatus{view.error};
  if (int refused = ParentAllowsChange(path)) return HostStatus{refused};
  Set(path, Entry{Kind::kDirectory, nullptr, true});
  // Also needed where the host has a directory of this name that the run removed earlier: the new
  // one must start empty.
  hiding_.insert(Key(path));
  return HostStatus{};
}

HostStatus OverlayDrive::RemoveDirectory(const fs::path& path) {
  View view = ViewOf(path);
  if (view.kind == Kind::kGone) return HostStatus{view.error};
  if (view.kind != Kind::kDirectory) return HostStatus{ENOTDIR};
  // Judged by the merged listing, so a host directory counts as empty once the run has unlinked
  // everything in it.
  auto names = ListDirectory(path);
  if (!names.ok()) return HostStatus{names.error};
  if (!names.value.empty()) return HostStatus{ENOTEMPTY};
  if (int refused = ParentAllowsChange(path)) return HostStatus{refused};
  Set(path, Entry{Kind::kGone, nullptr, false});
  // Keeps what lies below it on the host from being found by its full path.
  hiding_.insert(Key(path));
  return HostStatus{};
}

HostStatus OverlayDrive::Rename(const fs::path& from, const fs::path& to) {
  View source = ViewOf(from, /*follow_links=*/false);
  if (source.kind == Kind::kGone) return HostStatus{source.error};
  // Directories are not moved, since the entries, children and hidden paths below them are all
  // kept under full paths.
  if (source.kind == Kind::kDirectory) return HostStatus{EXDEV};
  View target = ViewOf(to, /*follow_links=*/false);
  if (target.kind == Kind::kDirectory) return HostStatus{EISDIR};
  if (target.kind == Kind::kGone && target.error != ENOENT) return HostStatus{target.error};
  // Without this, the second Set below would mark the file just renamed as gone.
  if (Key(from) == Key(to)) return HostStatus{};
  if (int refused = ParentAllowsChange(from)) return HostStatus{refused};
  if (int refused = ParentAllowsChange(to)) return HostStatus{refused};
  // Takes a share of the contents before the old name's entry is overwritten. Open handles keep
  // working, as they refer to the contents and not to a name.
  std::shared_ptr<Contents> c = source.held ? source.entry->contents : FromHost(from, source.host);
  Set(to, Entry{Kind::kFile, std::move(c), false});
  Set(from, Entry{Kind::kGone, nullptr, false});
  return HostStatus{};
}

HostStatus OverlayDrive::Unlink(const fs::path& path) {
  View view = ViewOf(path, /*follow_links=*/false);
  if (view.kind == Kind::kGone) return HostStatus{view.error};
  if (view.kind == Kind::kDirectory) return HostStatus{EISDIR};
  if (int refused = ParentAllowsChange(path)) return HostStatus{refused};
  // Handles still open hold their own share of the contents and can go on reading and writing.
  Set(path, Entry{Kind::kGone, nullptr, false});
  return HostStatus{};
}

// --- The report ----------------------------------------------------------------------------

HostResult<uint64_t> OverlayDrive::BytesChanged(Contents& c, uint64_t upto) {
  // Only the extents and the zeros past a truncation can differ from the origin.
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  // Gathers the stretches below upto that may differ, so that a few writes in a large file do not
  // cost a comparison of the whole.
  for (const auto& [start, bytes] : c.extents) {
    if (start < upto) ranges.emplace_back(start, std::min<uint64_t>(upto, start + bytes.size()));
  }
  for (const auto& [start, stars] : c.stars) {
    if (start < upto) ranges.emplace_back(start, std::min<uint64_t>(upto, uint64_t{start} + stars));
  }
  // After a move to a temporary file it is no longer known where the writes were, so everything is
  // compared.
  if (c.spill != nullptr) ranges.emplace_back(0, upto);
  if (c.origin_limit < upto) ranges.emplace_back(c.origin_limit, upto);
  std::sort(ranges.begin(), ranges.end());
  HostResult<uint64_t> result;
  std::vector<uint8_t> now(kCompareChunk);
  std::vector<uint8_t> before(kCompareChunk);
  uint64_t done = 0;  // everything below this has been compared
  for (auto [lo, hi] : ranges) {
    // Starting at done keeps bytes covered twice from being counted twice. With ranges 10 to 14
    // and 12 to 20, the second is compared from 14, ten bytes in all.
    for (lo = std::max(lo, done); lo < hi;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kCompareChunk, hi - lo));
      std::fill(before.begin(), before.begin() + static_cast<ptrdiff_t>(n), 0);
      HostResult<size_t> old_bytes = ReadOrigin(c, before.data(), n, lo);
      if (!old_bytes.ok()) return Failed<uint64_t>(old_bytes.error);
      HostResult<size_t> new_bytes = ReadContents(c, now.data(), n, lo);
      if (!new_bytes.ok()) return Failed<uint64_t>(new_bytes.error);
      // Counts real differences only: a star written over a star is not a change.
      for (size_t i = 0; i < n; ++i) result.value += now[i] != before[i] ? 1 : 0;
      lo += n;
    }
    done = std::max(done, hi);
  }
  return result;
}

// Compares the contents with the host file now at that path, up to the contents' length. The
// caller has checked that the sizes are equal; a failed or short read counts as different.
bool OverlayDrive::SameAsHost(const fs::path& path, Contents& c) {
  HostResult<int> opened = below_.Open(path, kOpenRead, 0);
  if (!opened.ok()) return false;
  std::vector<uint8_t> now(kCompareChunk);
  std::vector<uint8_t> before(kCompareChunk);
  bool same = true;
  for (uint64_t at = 0; same && at < c.length; at += kCompareChunk) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kCompareChunk, c.length - at));
    HostResult<size_t> old_bytes = below_.ReadAt(opened.value, before.data(), n, at);
    HostResult<size_t> new_bytes = ReadContents(c, now.data(), n, at);
    same = old_bytes.ok() && new_bytes.ok() && old_bytes.value == n && new_bytes.value == n &&
           std::equal(now.begin(), now.begin() + static_cast<ptrdiff_t>(n), before.begin());
  }
  (void)below_.Close(opened.value);
  return same;
}

std::string OverlayDrive::ChangeText(const fs::path& path, Contents& c) {
  const HostResult<FileStat> host = below_.Stat(path, /*follow_links=*/false);
  const bool host_file = host.ok() && host.value.kind != FileKind::kDirectory;
  // No origin means the run created this file. If the host has one at the same path, the run
  // removed or replaced it first, and the text compares the two.
  if (c.origin.empty()) {
    if (!host_file) return "created, " + Bytes(c.length);
    if (host.value.size == c.length && SameAsHost(path, c)) {
      return "written anew with the same " + Bytes(c.length);
    }
    return "written anew, " + Bytes(c.length) + " (was " + Bytes(host.value.size) + ")";
  }
  std::string what;
  if (c.changed) {
    std::vector<std::string> parts;
    // Compares only the part both have. A 100-byte file with 4 bytes altered and 20 appended gives
    // "4 bytes changed, 20 bytes added".
    HostResult<uint64_t> differing = BytesChanged(c, std::min(c.length, c.origin_size));
    if (!differing.ok()) {
      parts.push_back("changed (not compared: " + std::string(std::strerror(differing.error)) +
                      ")");
    } else if (differing.value > 0) {
      parts.push_back(Bytes(differing.value) + " changed");
    }
    if (c.length > c.origin_size) parts.push_back(Bytes(c.length - c.origin_size) + " added");
    if (c.length < c.origin_size) {
      parts.push_back("cut from " + Bytes(c.origin_size) + " to " + Bytes(c.length));
    }
    for (const std::string& part : parts) what += (what.empty() ? "" : ", ") + part;
  }
  // Empty when the file was merely opened or was rewritten with equal bytes, and Changes then
  // leaves it out.
  if (Key(c.origin) == Key(path)) return what;
  // A file renamed inside its directory is named by its name alone.
  const fs::path from = fs::path(Key(c.origin)).parent_path() == fs::path(Key(path)).parent_path()
                            ? c.origin.filename()
                            : c.origin;
  std::string renamed = "renamed from " + from.string();
  if (host_file) renamed += ", replacing the file there";
  return what.empty() ? renamed : renamed + "; " + what;
}

std::vector<HostChange> OverlayDrive::Changes() {
  // Host files that live on under another name are told where they went.
  std::set<std::string> moved;
  // Gathered in a pass of its own, because the old name may be visited before the new one.
  for (const auto& [key, entry] : entries_) {
    if (entry.kind == Kind::kFile && !entry.contents->origin.empty() &&
        Key(entry.contents->origin) != key) {
      moved.insert(Key(entry.contents->origin));
    }
  }
  std::vector<HostChange> changes;
  for (auto& [key, entry] : entries_) {
    const fs::path path(key);
    std::string what;
    if (entry.kind == Kind::kFile) {
      what = ChangeText(path, *entry.contents);
      // Comparing may have opened the host file again; with no handle left, no Close would come to
      // release it.
      if (entry.contents->handles == 0) Release(*entry.contents);
    } else {
      const HostResult<FileStat> host = below_.Stat(path, /*follow_links=*/false);
      const bool host_dir = host.ok() && host.value.kind == FileKind::kDirectory;
      if (entry.kind == Kind::kDirectory) {
        // A directory removed and made again is still one on the host, so it is not reported.
        if (!host_dir) what = "directory created";
      } else if (host.ok()) {
        // A name that is gone and that the host never had, such as a file the run created and
        // deleted, gets no text. A file that was renamed away is told under its new name instead
        // of as removed.
        if (host_dir) {
          what = "directory removed";
        } else if (moved.count(key) == 0) {
          what = "removed";
        }
      }
    }
    if (!what.empty()) changes.push_back(HostChange{path, what});
  }
  return changes;
}

}  // namespace qm::platform
