// The word record store, kept byte by byte in a DOS block of conventional memory.
//
// A store from its base segment:
//   0                 index area: one 5-byte entry per index, entry i at i * 5
//                       0 1  page number, counted from 0 at the first data page
//                       1 2  offset of the element's text in that page; 0 = empty element
//                       3 2  length of the text
//   entries * 5       256 bytes of working storage for compaction
//   next paragraph    data pages of 4096 paragraphs each, the last one holding the remainder
// Page header, at offset 0 of every data page:
//   0 2  page size: 65535 for a whole page, else the remainder's bytes
//   2 2  free bytes; the used part ends at size - free
//   4 2  segment of the next page, 0 for the last
//   6 2  segment of the page before (the base for the first page); never consulted
//   8 1  holes flag: 1 once a record in the page has been deleted
//   9 1  unused
// Record, packed after the header from offset 10:
//   0 1  0 = live, 1 = deleted
//   1 2  live: the offset of its index entry (index * 5); deleted: the text length
//   3 n  the text
#include "dos_services/word_store.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/base/run_resets.h"
#include "platform/dos/machine.h"

namespace qm {

namespace {

using platform::Memory;

constexpr uint16_t kEntryBytes = 5;
constexpr uint16_t kEntryPage = 0;
constexpr uint16_t kEntryOffset = 1;
constexpr uint16_t kEntryLength = 3;
constexpr uint16_t kWorkingBytes = 256;

constexpr uint16_t kPageParagraphs = 4096;
constexpr uint16_t kPageSize = 0;
constexpr uint16_t kPageFree = 2;
constexpr uint16_t kPageNext = 4;
constexpr uint16_t kPagePrevious = 6;
constexpr uint16_t kPageHoles = 8;
constexpr uint16_t kPageUnused = 9;
constexpr uint16_t kPageHeaderBytes = 10;
constexpr uint16_t kWholePageSize = 65535;

constexpr uint16_t kRecordFlag = 0;
constexpr uint16_t kRecordLink = 1;
constexpr uint16_t kRecordHeaderBytes = 3;
constexpr uint8_t kLive = 0;
constexpr uint8_t kDeleted = 1;

constexpr int16_t kStatusOk = 0;
constexpr int16_t kStatusBadOp = -1;
constexpr int16_t kStatusNoBlock = 1;
constexpr int16_t kStatusNoStore = 3;
constexpr int16_t kStatusFreeRefused = 5;
constexpr int16_t kStatusZeroSize = 6;
constexpr int16_t kStatusIndexArea = 7;
constexpr int16_t kStatusBadIndex = 8;
constexpr int16_t kStatusNoRoom = 10;

struct Descriptor {
  uint16_t paragraphs = 0;  // of the DOS block; 0 = no store
  int32_t size = 0;         // bytes asked for at creation
  uint16_t entries = 0;     // highest index + 1
  uint16_t base = 0;        // segment of the block: the index area
  uint16_t first_page = 0;
  uint16_t last_page = 0;
};

std::array<Descriptor, kStoreSlots> descriptors;

Memory& Mem() { return platform::Pc().memory; }

bool ValidSlot(int16_t slot) { return slot >= 0 && slot < kStoreSlots; }

// Paragraphs of the index part: the zeroed words, rounded up to the next paragraph.
uint16_t IndexParagraphs(uint16_t entries) {
  uint32_t words = (uint32_t{entries} * kEntryBytes + kWorkingBytes) / 2 + 1;
  return static_cast<uint16_t>((words * 2 + 15) / 16);
}

void WritePageHeader(uint16_t page, uint16_t size, uint16_t previous) {
  Memory& memory = Mem();
  memory.Write16(page, kPageSize, size);
  memory.Write16(page, kPageFree, static_cast<uint16_t>(size - kPageHeaderBytes));
  memory.Write16(page, kPageNext, 0);
  memory.Write16(page, kPagePrevious, previous);
  memory.Write8(page, kPageHoles, 0);
  memory.Write8(page, kPageUnused, 0);
}

// Zeroes the index part and chains the data pages; the total of their free bytes. The caller
// has checked that at least one data paragraph remains after the index part.
int32_t LayOut(Descriptor& store) {
  Memory& memory = Mem();
  uint32_t words = (uint32_t{store.entries} * kEntryBytes + kWorkingBytes) / 2 + 1;
  for (uint32_t w = 0; w < words; ++w) {
    memory.Write16(store.base, static_cast<uint16_t>(w * 2), 0);
  }
  uint16_t index_paragraphs = IndexParagraphs(store.entries);
  store.first_page = static_cast<uint16_t>(store.base + index_paragraphs);
  uint16_t data_paragraphs = static_cast<uint16_t>(store.paragraphs - index_paragraphs);
  uint16_t whole_pages = data_paragraphs / kPageParagraphs;
  uint16_t remainder = data_paragraphs % kPageParagraphs;

  int32_t free_bytes = 0;
  uint16_t previous = store.base;
  uint16_t page = store.first_page;
  uint16_t pages = static_cast<uint16_t>(whole_pages + (remainder > 0 ? 1 : 0));
  for (uint16_t i = 0; i < pages; ++i) {
    uint16_t size = i < whole_pages ? kWholePageSize : static_cast<uint16_t>(remainder * 16);
    WritePageHeader(page, size, previous);
    if (i + 1 < pages) {
      memory.Write16(page, kPageNext, static_cast<uint16_t>(page + kPageParagraphs));
    }
    free_bytes += size - kPageHeaderBytes;
    store.last_page = page;
    previous = page;
    page = static_cast<uint16_t>(page + kPageParagraphs);
  }
  return free_bytes;
}

void Create(int16_t slot, uint32_t paragraphs, int32_t& size, int16_t last_index, int16_t& status) {
  Descriptor& store = descriptors[static_cast<size_t>(slot)];
  if (store.paragraphs < paragraphs) {
    if (store.paragraphs != 0) {
      status = kStatusNoBlock;
      return;
    }
    // A size of 1 MB or more cannot be had: asking for the most that can be asked, 0FFFFh
    // paragraphs, brings back DOS's refusal with its largest block, where a count cut to 16
    // bits would have asked for a wrong, smaller block.
    uint16_t asked = static_cast<uint16_t>(std::min<uint32_t>(paragraphs, 0xFFFF));
    uint16_t largest = 0;
    platform::DosResult<uint16_t> block = Mem().Allocate(asked, largest);
    if (!block.ok()) {
      size = largest;
      status = kStatusNoBlock;
      return;
    }
    store.paragraphs = asked;
    store.base = block.value;
  }

  store.size = size;
  // Until the layout stands the store must not be used: with no entries every put and get
  // of this slot answers "no store".
  store.entries = 0;
  auto entries = static_cast<uint16_t>(last_index + 1);
  uint32_t index_bytes = uint32_t{entries} * kEntryBytes + kWorkingBytes;
  bool too_small = index_bytes >= static_cast<uint32_t>(size) && size < 65536;
  // A block that the index part fills completely leaves no data page to chain.
  bool no_data_page = IndexParagraphs(entries) >= store.paragraphs;
  if (entries > kStoreMaxEntries || too_small || no_data_page) {
    status = kStatusIndexArea;
    return;
  }
  store.entries = entries;
  size = LayOut(store);
  status = kStatusOk;
}

void ReleaseAll(int16_t& status) {
  bool refused = false;
  for (Descriptor& store : descriptors) {
    if (store.base == 0) continue;
    if (!Mem().Free(store.base).ok()) refused = true;
    store = Descriptor{};
  }
  status = refused ? kStatusFreeRefused : kStatusOk;
}

// The steps that put and get share: the slot's store and the segment:offset of the entry, or
// the status that stops the call.
struct Entry {
  Descriptor* store = nullptr;
  uint16_t at = 0;  // offset of the index entry from the base
  uint16_t page = 0;
  uint16_t page_number = 0;
  uint16_t offset = 0;
  uint16_t length = 0;
};

int16_t FindEntry(int16_t slot, int16_t index, Entry& entry) {
  if (!ValidSlot(slot)) return kStatusNoStore;
  Descriptor& store = descriptors[static_cast<size_t>(slot)];
  if (store.entries == 0) return kStatusNoStore;
  if (static_cast<uint16_t>(index) > store.entries - 1) return kStatusBadIndex;
  Memory& memory = Mem();
  entry.store = &store;
  entry.at = static_cast<uint16_t>(static_cast<uint16_t>(index) * kEntryBytes);
  entry.page_number = memory.Read8(store.base, static_cast<uint16_t>(entry.at + kEntryPage));
  entry.offset = memory.Read16(store.base, static_cast<uint16_t>(entry.at + kEntryOffset));
  entry.length = memory.Read16(store.base, static_cast<uint16_t>(entry.at + kEntryLength));
  entry.page = static_cast<uint16_t>(store.first_page + entry.page_number * kPageParagraphs);
  return kStatusOk;
}

void WriteEntry(const Entry& entry, uint8_t page_number, uint16_t offset, uint16_t length) {
  Memory& memory = Mem();
  uint16_t base = entry.store->base;
  memory.Write8(base, static_cast<uint16_t>(entry.at + kEntryPage), page_number);
  memory.Write16(base, static_cast<uint16_t>(entry.at + kEntryOffset), offset);
  memory.Write16(base, static_cast<uint16_t>(entry.at + kEntryLength), length);
}

uint16_t UsedEnd(uint16_t page) {
  Memory& memory = Mem();
  return static_cast<uint16_t>(memory.Read16(page, kPageSize) - memory.Read16(page, kPageFree));
}

// Slides the live records of `page` over its deleted ones, updating their index entries, and
// sets its free bytes to what is left.
void CompactPage(const Descriptor& store, uint16_t page) {
  Memory& memory = Mem();
  uint32_t end = UsedEnd(page);
  uint32_t read = kPageHeaderBytes;
  uint32_t write = kPageHeaderBytes;
  while (read + kRecordHeaderBytes <= end) {
    auto at = static_cast<uint16_t>(read);
    uint8_t flag = memory.Read8(page, static_cast<uint16_t>(at + kRecordFlag));
    uint16_t link = memory.Read16(page, static_cast<uint16_t>(at + kRecordLink));
    if (flag != kLive) {
      read += kRecordHeaderBytes + uint32_t{link};
      continue;
    }
    uint16_t length = memory.Read16(store.base, static_cast<uint16_t>(link + kEntryLength));
    uint32_t record = kRecordHeaderBytes + uint32_t{length};
    if (read + record > end) break;  // a damaged page: keep what is sound
    if (read != write) {
      std::memmove(memory.Bytes(page, static_cast<uint16_t>(write)), memory.Bytes(page, at),
                   record);
      memory.Write16(store.base, static_cast<uint16_t>(link + kEntryOffset),
                     static_cast<uint16_t>(write + kRecordHeaderBytes));
    }
    read += record;
    write += record;
  }
  memory.Write16(page, kPageFree, static_cast<uint16_t>(memory.Read16(page, kPageSize) - write));
}

// First fit: the first page, counted from 0, whose free bytes exceed `record`.
bool FirstFit(const Descriptor& store, uint32_t record, uint16_t& page, uint8_t& page_number) {
  Memory& memory = Mem();
  page_number = 0;
  for (page = store.first_page; page != 0; page = memory.Read16(page, kPageNext), ++page_number) {
    if (memory.Read16(page, kPageFree) > record) return true;
  }
  return false;
}

// Compacts the pages that have holes, from the first, until one of them gains room for
// `record`. The holes flag stays set on every page compacted.
bool CompactForRoom(const Descriptor& store, uint32_t record, uint16_t& page,
                    uint8_t& page_number) {
  Memory& memory = Mem();
  page_number = 0;
  for (page = store.first_page; page != 0; page = memory.Read16(page, kPageNext), ++page_number) {
    if (memory.Read8(page, kPageHoles) == 0) continue;
    CompactPage(store, page);
    if (memory.Read16(page, kPageFree) > record) return true;
  }
  return false;
}

}  // namespace

void StoreControl(int16_t& op, int16_t& slot, int32_t& size, int16_t& last_index, int16_t& status) {
  if (static_cast<uint16_t>(op - 1) > 7) {
    status = kStatusBadOp;
    return;
  }
  uint32_t paragraphs = 0;
  if (op == 1) {
    if (size == 0) {
      status = kStatusZeroSize;
      return;
    }
    // A negative size is read as the unsigned count it would be, far beyond any block.
    paragraphs = static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(size)} + 15) / 16);
  }
  if (!ValidSlot(slot)) {
    status = kStatusBadOp;
    return;
  }
  switch (op) {
    case 1:
      Create(slot, paragraphs, size, last_index, status);
      return;
    case 5:
      ReleaseAll(status);
      return;
    default:
      // 2, 3, 4, 6, 7 and 8 pass the op check but this store has nothing to do for them.
      status = kStatusBadOp;
      return;
  }
}

void StorePut(int16_t& slot, int16_t& index, Text& text, int16_t& status) {
  Entry entry;
  status = FindEntry(slot, index, entry);
  if (status != kStatusOk) return;
  Memory& memory = Mem();
  const Descriptor& store = *entry.store;

  if (entry.offset != 0) {
    auto record = static_cast<uint16_t>(entry.offset - kRecordHeaderBytes);
    memory.Write8(entry.page, static_cast<uint16_t>(record + kRecordFlag), kDeleted);
    memory.Write16(entry.page, static_cast<uint16_t>(record + kRecordLink), entry.length);
    memory.Write8(entry.page, kPageHoles, 1);
    WriteEntry(entry, 0, 0, 0);
  }
  if (text.empty()) return;

  // Counted wide: a text too long for any page must not wrap into a small record.
  uint32_t record = uint32_t{kRecordHeaderBytes} + text.size();
  uint16_t page = 0;
  uint8_t page_number = 0;
  if (!FirstFit(store, record, page, page_number) &&
      !CompactForRoom(store, record, page, page_number)) {
    status = kStatusNoRoom;
    return;
  }
  uint16_t at = UsedEnd(page);
  memory.Write8(page, static_cast<uint16_t>(at + kRecordFlag), kLive);
  memory.Write16(page, static_cast<uint16_t>(at + kRecordLink), entry.at);
  std::memcpy(memory.Bytes(page, static_cast<uint16_t>(at + kRecordHeaderBytes)), text.data(),
              text.size());
  memory.Write16(page, kPageFree, static_cast<uint16_t>(memory.Read16(page, kPageFree) - record));
  WriteEntry(entry, page_number, static_cast<uint16_t>(at + kRecordHeaderBytes),
             static_cast<uint16_t>(text.size()));
}

void StoreGet(int16_t& length, int16_t& slot, int16_t& index, Text& buffer, int16_t& status) {
  Entry entry;
  status = FindEntry(slot, index, entry);
  if (status != kStatusOk) return;
  if (buffer.empty()) {
    length = static_cast<int16_t>(entry.length);
    return;
  }
  size_t copied = std::min<size_t>(entry.length, buffer.size());
  if (copied > 0) {
    std::memcpy(buffer.data(), platform::Pc().memory.Bytes(entry.page, entry.offset), copied);
  }
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(copied), buffer.end(), ' ');
  length = static_cast<int16_t>(copied);
}

void ResetWordStoreState() { descriptors.fill(Descriptor{}); }

namespace {

// The next run starts from these values too.
const platform::RunReset reset_at_run_start(&ResetWordStoreState);

}  // namespace

}  // namespace qm
