// DOS wildcard matching, and the DOS's find first / find next over the drive's listings.
#include "platform/dos/dos_find.h"

#include <algorithm>
#include <cerrno>

#include "platform/dos/dos_names.h"
#include "platform/dos/dos_state.h"

namespace qm::platform {

namespace fs = std::filesystem;

namespace {

// Reserved bytes of the DTA (0 to 20):
//   0 1  drive (1 = A)   1 11 the pattern in directory form   12 1  search attribute
//  13 4  number of the search in this DOS's table
constexpr uint16_t kDtaDrive = 0;
constexpr uint16_t kDtaPattern = 1;
constexpr uint16_t kDtaSearchAttribute = 12;
// Four bytes, handled as two 16-bit halves with the low half first.
constexpr uint16_t kDtaSearchNumber = 13;
constexpr uint16_t kDtaTimeOffset = 22;
constexpr uint16_t kDtaDateOffset = 24;
// Room for 8 + 1 + 3 characters and the ending zero byte.
constexpr size_t kDtaNameBytes = 13;

std::string_view Base(std::string_view name, size_t dot) {
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// A name without a dot has an empty extension, and so has one that ends in a dot, which makes
// "NAME" and "NAME." compare as equal.
std::string_view Extension(std::string_view name, size_t dot) {
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// One field of a name against one field of a pattern; both are padded with blanks, as in
// DOS's fixed-width directory entries.
bool FieldMatches(std::string_view pattern, std::string_view field) {
  const size_t width = std::max(pattern.size(), field.size());
  for (size_t i = 0; i < width; ++i) {
    const char p = i < pattern.size() ? pattern[i] : ' ';
    const char f = i < field.size() ? field[i] : ' ';
    // A star settles the rest of the field, so whatever the pattern has after it is ignored: "A*B"
    // matches "AXYZ".
    if (p == '*') return true;
    if (p == '?') continue;
    if (UpperCased(p) != UpperCased(f)) return false;
  }
  return true;
}

struct tm LocalTime(std::time_t t) {
  struct tm local {};
  localtime_r(&t, &local);
  return local;
}

// Writes what find first / find next found into the DTA at `dta`.
void WriteFound(Memory& m, FarPtr dta, const std::string& name, uint8_t attributes,
                const FileStat& st) {
  // Each address is cut to 16 bits, so a DTA near the end of its segment wraps to offset 0 instead
  // of running into the next segment.
  m.Write8(dta.segment, static_cast<uint16_t>(dta.offset + kDtaAttributeOffset), attributes);
  m.Write16(dta.segment, static_cast<uint16_t>(dta.offset + kDtaTimeOffset),
            DosPackedTime(st.mtime));
  m.Write16(dta.segment, static_cast<uint16_t>(dta.offset + kDtaDateOffset),
            DosPackedDate(st.mtime));
  const uint64_t size = st.kind == FileKind::kDirectory ? 0 : st.size;
  // A host file too long for the 32-bit field shows the largest size it can hold, not its size
  // modulo 4 GiB.
  const uint32_t size32 = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
  m.Write16(dta.segment, static_cast<uint16_t>(dta.offset + kDtaSizeOffset),
            static_cast<uint16_t>(size32));
  m.Write16(dta.segment, static_cast<uint16_t>(dta.offset + kDtaSizeOffset + 2),
            static_cast<uint16_t>(size32 >> 16));
  // At most 12 characters are kept so that the 13th byte stays zero: "longfilename.txt" is shown
  // as "LONGFILENAME". The loop writes all 13 bytes, which clears what a longer earlier name left
  // there.
  const std::string shown = UpperCase(name).substr(0, kDtaNameBytes - 1);
  for (size_t i = 0; i < kDtaNameBytes; ++i) {
    m.Write8(dta.segment, static_cast<uint16_t>(dta.offset + kDtaNameOffset + i),
             i < shown.size() ? static_cast<uint8_t>(shown[i]) : 0);
  }
}

}  // namespace

bool HasWildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

// Both sides are split at their last dot, so "a.b.c" has the base "a.b" and the extension "c". A
// pattern without a dot asks for an empty extension: "*" finds "README" but not "A.TXT", while
// "*.*" finds both.
bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  const size_t pattern_dot = pattern.rfind('.');
  const size_t name_dot = name.rfind('.');
  return FieldMatches(Base(pattern, pattern_dot), Base(name, name_dot)) &&
         FieldMatches(Extension(pattern, pattern_dot), Extension(name, name_dot));
}

// Hours go in bits 11-15, minutes in 5-10 and seconds halved in 0-4, so odd seconds are lost:
// 13:45:30 gives 0x6DAF.
uint16_t DosPackedTime(std::time_t t) {
  const struct tm local = LocalTime(t);
  return static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

// Years count from 1980 in 7 bits: 15 March 2024 gives 44, 3 and 15, packed as 0x586F. Earlier
// dates become 1 January 1980, and years after 2107 stay at 2107 so that the field can't overflow.
uint16_t DosPackedDate(std::time_t t) {
  const struct tm local = LocalTime(t);
  const int year = local.tm_year + 1900;
  if (year < 1980) return static_cast<uint16_t>(1 << 5 | 1);
  return static_cast<uint16_t>(std::min(year - 1980, 127) << 9 | (local.tm_mon + 1) << 5 |
                               local.tm_mday);
}

// Goes on from search.next until a candidate passes the attribute filter, and writes that one to
// the current DTA. The position moves before the entry is examined, so one that is skipped or
// fails is not tried again by the next call.
DosStatus Dos::Impl::Advance(Search& search) {
  // Only the volume bit on its own ends the search at once; together with other bits it has no
  // effect here.
  const bool volume_only = search.attributes == kAttrVolume;
  while (!volume_only && search.next < search.candidates.size()) {
    const std::string& name = search.candidates[search.next++];
    const fs::path path = search.directory / name;
    auto st = drive.Stat(path, /*follow_links=*/true);
    if (!st.ok()) {
      if (auto device = DeviceErrorOf(st.error)) {
        if (DeviceError(*device, kMaxRetries) == AfterHostError::kSkip) continue;
        return DosStatus{kDosFailOnInt24};
      }
      // Gone since find first, or a link whose target is gone: the entry itself counts.
      st = drive.Stat(path, /*follow_links=*/false);
      if (!st.ok()) continue;
    }
    uint8_t attributes = 0;
    if (st.value.kind == FileKind::kDirectory) {
      attributes |= kAttrDirectory;
    } else {
      attributes |= kAttrArchive;
    }
    if (name.front() == '.') attributes |= kAttrHidden;
    if (!st.value.owner_writable) attributes |= kAttrReadOnly;
    // Read-only and archive are left out, so they never hide an entry. A directory named ".git"
    // has hidden and directory set (0x12); a search asking only for hidden (0x02) leaves 0x10 over
    // and passes it by.
    const uint8_t special = attributes & (kAttrHidden | kAttrSystem | kAttrDirectory);
    if ((special & ~search.attributes) != 0) continue;
    WriteFound(dos.memory_, dta, name, attributes, st.value);
    return DosStatus{};
  }
  return DosStatus{kDosNoMoreFiles};
}

void Dos::Impl::WriteSearchState(const Search& search, uint8_t drive_number,
                                 std::string_view pattern) {
  Memory& m = dos.memory_;
  m.Write8(dta.segment, static_cast<uint16_t>(dta.offset + kDtaDrive), drive_number);
  // The pattern in the blank-padded 8 + 3 form of a directory entry.
  const size_t dot = pattern.rfind('.');
  const std::string base = UpperCase(pattern.substr(0, dot));
  const std::string ext =
      dot == std::string_view::npos ? std::string() : UpperCase(pattern.substr(dot + 1));
  // Places 0-7 take the base and 8-10 the extension, longer ones being cut; "*.txt" becomes a
  // star, seven blanks and "TXT". Find next doesn't read this back, as the candidates were chosen
  // at find first.
  for (size_t i = 0; i < 11; ++i) {
    char c = ' ';
    if (i < 8 && i < base.size()) c = base[i];
    if (i >= 8 && i - 8 < ext.size()) c = ext[i - 8];
    m.Write8(dta.segment, static_cast<uint16_t>(dta.offset + kDtaPattern + i),
             static_cast<uint8_t>(c));
  }
  m.Write8(dta.segment, static_cast<uint16_t>(dta.offset + kDtaSearchAttribute), search.attributes);
  m.Write16(dta.segment, static_cast<uint16_t>(dta.offset + kDtaSearchNumber),
            static_cast<uint16_t>(search.number));
  m.Write16(dta.segment, static_cast<uint16_t>(dta.offset + kDtaSearchNumber + 2),
            static_cast<uint16_t>(search.number >> 16));
}

// Reads the DTA that is current now, so a program can run nested searches by switching between
// DTAs.
uint32_t Dos::Impl::SearchNumberInDta() const {
  const Memory& m = dos.memory_;
  return m.Read16(dta.segment, static_cast<uint16_t>(dta.offset + kDtaSearchNumber)) |
         uint32_t{m.Read16(dta.segment, static_cast<uint16_t>(dta.offset + kDtaSearchNumber + 2))}
             << 16;
}

void Dos::Impl::ForgetSearch(uint32_t number) {
  std::erase_if(searches, [number](const Search& s) { return s.number == number; });
}

DosStatus Dos::FindFirst(std::string_view specification, uint8_t attributes) {
  impl_->BeginCall();
  const std::string spec(specification.substr(0, specification.find('\0')));
  uint16_t error = kDosOk;
  if (impl_->AdmitFails(DosOp::kFind, spec, error)) return DosStatus{error};
  auto resolved = impl_->Resolve(spec, /*match_last=*/false);
  if (!resolved.ok()) return DosStatus{resolved.error};
  const ResolvedName& r = resolved.value;
  // A root directory or a trailing separator leaves no name to look for.
  if (r.last.empty() || r.ends_with_separator) return DosStatus{kDosNoMoreFiles};

  std::shared_ptr<const DirectoryListing> listing;
  for (int attempt = 0;; ++attempt) {
    int host_errno = 0;
    listing = impl_->listings.List(r.directory, host_errno);
    if (listing) break;
    if (host_errno == ENOENT || host_errno == ENOTDIR) return DosStatus{kDosPathNotFound};
    const AfterHostError next = impl_->HostError(host_errno, attempt, error);
    if (next == AfterHostError::kProceed) continue;
    // Without a listing there is nothing to carry on with, so an ignored error ends as a failure
    // too.
    if (next == AfterHostError::kSkip) error = kDosFailOnInt24;
    return DosStatus{error};
  }

  Search search;
  search.number = impl_->next_search_number++;
  search.specification = spec;
  search.directory = r.directory;
  search.attributes = attributes;
  const std::string& pattern = r.last;
  if (HasWildcards(pattern)) {
    // Names are copied, so the search doesn't depend on the listing afterwards; attributes, size
    // and time are read only when Advance reaches the entry.
    for (const std::string& name : listing->names) {
      if (MatchesDosPattern(pattern, name)) search.candidates.push_back(name);
    }
  } else {
    // A plain name is looked up in the index instead of matched against every entry: walks
    // test single names in very large directories. DOS counts "NAME" and "NAME." as the same.
    const std::string upper = UpperCase(pattern);
    std::vector<std::string> keys{upper};
    // "README" is looked up as "README" and "README.", and "README." likewise as both; "A.TXT" has
    // one key only.
    if (upper.find('.') == std::string::npos) keys.push_back(upper + ".");
    if (upper.size() > 1 && upper.back() == '.') keys.push_back(upper.substr(0, upper.size() - 1));
    std::vector<uint32_t> indexes;
    for (const std::string& key : keys) {
      auto it = listing->by_upper.find(key);
      if (it != listing->by_upper.end()) {
        indexes.insert(indexes.end(), it->second.begin(), it->second.end());
      }
    }
    // Two keys may each bring indexes, so sorting restores the listing's order.
    std::sort(indexes.begin(), indexes.end());
    for (uint32_t i : indexes) {
      if (MatchesDosPattern(pattern, listing->names[i])) {
        search.candidates.push_back(listing->names[i]);
      }
    }
  }

  const uint8_t drive_number =
      static_cast<uint8_t>(impl_->resolver.drives()[r.drive].letter - 'A' + 1);
  // Written before the first match is sought, so after a failure the DTA holds a number that is
  // not in the table and find next answers 18.
  impl_->WriteSearchState(search, drive_number, pattern);
  DosStatus status = impl_->Advance(search);
  if (!status.ok()) return status;
  // Only a search with candidates left takes a place in the table. When it is full the oldest
  // search is dropped, and its next find next gives 18.
  if (search.next < search.candidates.size()) {
    if (impl_->searches.size() >= kMaxSearches) impl_->searches.pop_front();
    impl_->searches.push_back(std::move(search));
  }
  return status;
}

DosStatus Dos::FindNext() {
  impl_->BeginCall();
  const uint32_t number = impl_->SearchNumberInDta();
  auto it = std::find_if(impl_->searches.begin(), impl_->searches.end(),
                         [number](const Search& s) { return s.number == number; });
  if (it == impl_->searches.end()) return DosStatus{kDosNoMoreFiles};
  uint16_t error = kDosOk;
  // A failure here leaves the search in the table at the same position, so the call can be
  // repeated.
  if (impl_->AdmitFails(DosOp::kFind, it->specification, error)) return DosStatus{error};
  DosStatus status = impl_->Advance(*it);
  // An error from Advance ends the search as well as running out does. The iterator must not be
  // used after this, since its element is erased.
  if (!status.ok() || it->next >= it->candidates.size()) impl_->ForgetSearch(number);
  return status;
}

}  // namespace qm::platform
