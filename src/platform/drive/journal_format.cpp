/*
 * Turns journal entries into framed bytes and back, so that damage to one record leaves the others
 * readable. On the way out, the Encode functions for the entry types pack fields into a payload
 * with PutVarint and PutString, and AppendRecord sets checksum, length and type before it. On the
 * way in, ReadJournalRecords moves a window along a source, RecordAt checks the frame at one
 * position, and a visitor takes the payload. ReadJournal passes AddRecord as that visitor to
 * gather a JournalContents. Records must be added in the journal's order, because kWritten records
 * leave state that later replacements take up.
 */
#include "platform/drive/journal_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace qm::platform {

namespace {

// Each entry is the checksum step for one byte value, worked low bit first. Entry 128 shifts down
// to 1 in seven rounds and the eighth leaves the polynomial itself, 0x82F63B78.
std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0x82F63B78u : 0u);
    table[i] = crc;
  }
  return table;
}

uint32_t LoadLittle32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A record's payload read as its type lays it out; false when it does not hold that layout.
bool ReadFacts(std::string_view payload, JournalFacts& facts) {
  size_t pos = 0;
  while (pos < payload.size()) {
    std::string name;
    std::string value;
    // A pair cut short fails the payload, but the pairs read before it are already in `facts`.
    if (!GetString(payload, pos, name) || !GetString(payload, pos, value)) return false;
    facts.emplace_back(std::move(name), std::move(value));
  }
  return true;
}

bool ReadFile(std::string_view payload, JournalFile& file) {
  size_t pos = 0;
  // The reads stand in the order EncodeFile writes the fields, and bytes left over after the last
  // one fail the record as well.
  return GetVarint(payload, pos, file.id) && GetString(payload, pos, file.host_path) &&
         GetVarint(payload, pos, file.device) && GetVarint(payload, pos, file.inode) &&
         GetVarint(payload, pos, file.size) && GetString(payload, pos, file.dos_name) &&
         pos == payload.size();
}

bool ReadReplacement(std::string_view payload, JournalReplacement& r) {
  size_t pos = 0;
  return GetVarint(payload, pos, r.file) && GetVarint(payload, pos, r.offset) &&
         GetString(payload, pos, r.label) && GetString(payload, pos, r.original) &&
         pos == payload.size();
}

// Whether a whole record checks at `pos`; its type and payload when it does.
bool RecordAt(std::string_view bytes, size_t pos, uint8_t& type, std::string_view& payload) {
  // `pos` must not lie past the end of `bytes`, or this subtraction would wrap round to a huge
  // size.
  if (bytes.size() - pos < kRecordHeaderSize) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + pos);
  const uint32_t crc = LoadLittle32(p);
  const size_t length = size_t{p[4]} | size_t{p[5]} << 8;
  if (length > bytes.size() - pos - kRecordHeaderSize) return false;
  // The sum covers the type byte at offset 6 and the payload. The length field is outside it, but
  // a wrong length makes the sum run over the wrong span.
  const std::string_view body = bytes.substr(pos + 6, 1 + length);
  if (Crc32c(body) != crc) return false;
  type = p[6];
  // This is a view into `bytes`, good only while the caller's buffer stays unchanged.
  payload = body.substr(1);
  return true;
}

}  // namespace

namespace {

uint32_t Crc32cByTable(std::string_view bytes, uint32_t crc) {
  static const std::array<uint32_t, 256> kTable = MakeCrcTable();
  for (char c : bytes) crc = kTable[(crc ^ static_cast<uint8_t>(c)) & 0xFFu] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__)
// The processor's own CRC-32C instruction, eight bytes a step: the journal checks every record
// it writes, and a night's records run to megabytes.
__attribute__((target("sse4.2"))) uint32_t Crc32cByInstruction(std::string_view bytes,
                                                               uint32_t crc) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  // The eight-byte instruction works on a 64-bit operand but its result fits the low 32 bits, so
  // narrowing it after the loop loses nothing.
  uint64_t wide = crc;
  for (; left >= 8; p += 8, left -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    wide = _mm_crc32_u64(wide, word);
  }
  crc = static_cast<uint32_t>(wide);
  for (; left > 0; ++p, --left) crc = _mm_crc32_u8(crc, static_cast<uint8_t>(*p));
  return crc;
}
#endif

}  // namespace

// The value is inverted on entry and again on exit, and between two chained calls these cancel.
// Summing the type byte and then the payload therefore gives the same result as summing them
// joined.
uint32_t Crc32c(std::string_view bytes, uint32_t crc) {
#if defined(__x86_64__)
  // Asked once and kept; the instruction would be illegal on a processor without SSE4.2, which
  // takes the table instead.
  static const bool kHasInstruction = __builtin_cpu_supports("sse4.2");
  if (kHasInstruction) return ~Crc32cByInstruction(bytes, ~crc);
#endif
  return ~Crc32cByTable(bytes, ~crc);
}

// 300 becomes AC 02: its low seven bits, 2C, with the high bit set, then the 2 that remains. Zero
// still takes one byte.
void PutVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void PutString(std::string& out, std::string_view text) {
  PutVarint(out, text.size());
  out.append(text);
}

bool GetVarint(std::string_view in, size_t& pos, uint64_t& value) {
  uint64_t result = 0;
  // Ten groups of seven bits are enough for 64 bits. The tenth is shifted by 63, so just its
  // lowest bit lands in the result.
  for (size_t i = 0; i < 10 && pos + i < in.size(); ++i) {
    const auto byte = static_cast<uint8_t>(in[pos + i]);
    result |= uint64_t{byte & 0x7Fu} << (7 * i);
    if ((byte & 0x80) == 0) {
      pos += i + 1;
      value = result;
      return true;
    }
  }
  return false;
}

bool GetString(std::string_view in, size_t& pos, std::string& text) {
  size_t at = pos;
  uint64_t length = 0;
  // GetVarint leaves `at` within `in`, so the subtraction cannot wrap, and the length is compared
  // in 64 bits before it is narrowed. Working on `at` keeps `pos` unchanged on failure.
  if (!GetVarint(in, at, length) || length > in.size() - at) return false;
  text.assign(in.substr(at, static_cast<size_t>(length)));
  pos = at + static_cast<size_t>(length);
  return true;
}

std::string EncodeRecord(RecordType type, std::string_view payload) {
  std::string record;
  AppendRecord(record, type, payload);
  return record;
}

void AppendRecord(std::string& out, RecordType type, std::string_view payload) {
  const char type_byte = static_cast<char>(type);
  const uint32_t crc = Crc32c(payload, Crc32c(std::string_view(&type_byte, 1)));
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(crc >> shift));
  // Two bytes hold the size, so a payload over kMaxPayload would be framed with a wrong length;
  // callers must keep within it.
  out.push_back(static_cast<char>(payload.size() & 0xFF));
  out.push_back(static_cast<char>(payload.size() >> 8));
  out.push_back(type_byte);
  out.append(payload);
}

std::string EncodeFacts(const JournalFacts& facts) {
  std::string payload;
  for (const auto& [name, value] : facts) {
    PutString(payload, name);
    PutString(payload, value);
  }
  return payload;
}

std::string EncodeFile(const JournalFile& file) {
  std::string payload;
  PutVarint(payload, file.id);
  PutString(payload, file.host_path);
  PutVarint(payload, file.device);
  PutVarint(payload, file.inode);
  PutVarint(payload, file.size);
  PutString(payload, file.dos_name);
  return payload;
}

// `written` and `record_offset` are left out: the first travels in a kWritten record, the second
// is known from where the record is found.
std::string EncodeReplacement(const JournalReplacement& replacement) {
  std::string payload;
  PutVarint(payload, replacement.file);
  PutVarint(payload, replacement.offset);
  PutString(payload, replacement.label);
  PutString(payload, replacement.original);
  return payload;
}

bool OneByteOver(std::string_view written, char& byte) {
  if (written.empty() || written.find_first_not_of(written[0]) != std::string_view::npos) {
    return false;
  }
  byte = written[0];
  return true;
}

std::string EncodeWritten(std::string_view written) {
  std::string payload;
  char byte = 0;
  // "****" is stored as 01 2A, while "ab" is stored whole as 02 61 62. An empty string is not a
  // repeated byte and gives a payload that AddRecord refuses.
  PutString(payload, OneByteOver(written, byte) ? std::string_view(&byte, 1) : written);
  return payload;
}

std::string WrittenBytes(const JournalReplacement& replacement) {
  // A single byte is stretched to the original's length: "*" over "darn" gives "****".
  if (replacement.written.size() == 1) {
    return std::string(replacement.original.size(), replacement.written[0]);
  }
  return replacement.written;
}

std::string EncodeWord(const JournalWord& word) {
  std::string payload;
  PutVarint(payload, word.place);
  PutString(payload, word.text);
  return payload;
}

std::string EncodeSettled(const JournalFacts& counts) { return EncodeFacts(counts); }

std::string EncodeUndone(uint64_t replacement_record_offset) {
  std::string payload;
  PutVarint(payload, replacement_record_offset);
  return payload;
}

// A type with no case here leaves `whole` true, so the reader steps over the record instead of
// calling it damaged.
bool AddRecord(JournalContents& c, uint8_t type, std::string_view payload, uint64_t offset) {
  bool whole = true;
  switch (static_cast<RecordType>(type)) {
    case RecordType::kHead:
      whole = ReadFacts(payload, c.head);
      break;
    case RecordType::kTail:
      whole = ReadFacts(payload, c.tail);
      // Once one tail has been read whole, a later malformed one does not take the flag back.
      c.has_tail = c.has_tail || whole;
      break;
    case RecordType::kFile: {
      JournalFile file;
      whole = ReadFile(payload, file);
      if (whole) c.files.push_back(std::move(file));
      break;
    }
    case RecordType::kReplacement: {
      JournalReplacement replacement;
      replacement.record_offset = offset;
      whole = ReadReplacement(payload, replacement);
      if (whole) {
        // Taking the bytes out clears them, so the replacement after this one falls back to
        // `fill`.
        std::string written = std::exchange(c.next_written, {});
        if (written.empty()) written = c.fill;
        // Bytes of any other length cannot belong to this original; `written` then stays empty, as
        // if no record had told it.
        if (written.size() == 1 || written.size() == replacement.original.size()) {
          replacement.written = std::move(written);
        }
        c.replacements.push_back(std::move(replacement));
      }
      break;
    }
    case RecordType::kWritten: {
      size_t at = 0;
      std::string written;
      whole = GetString(payload, at, written) && at == payload.size() && !written.empty();
      if (whole && written.size() == 1) {
        c.fill = std::move(written);
      } else if (whole) {
        c.next_written = std::move(written);
      }
      break;
    }
    case RecordType::kWord: {
      JournalWord word;
      size_t at = 0;
      whole = GetVarint(payload, at, word.place) && GetString(payload, at, word.text) &&
              at == payload.size();
      if (whole) c.words.push_back(std::move(word));
      break;
    }
    case RecordType::kUndone: {
      size_t at = 0;
      uint64_t index = 0;
      whole = GetVarint(payload, at, index) && at == payload.size();
      if (whole) c.undone.push_back(index);
      break;
    }
    case RecordType::kSettled: {
      // Read into a local first, so a malformed record leaves the earlier counts alone and a whole
      // one replaces them. Head and tail pairs are instead appended.
      JournalFacts counts;
      whole = ReadFacts(payload, counts);
      if (whole) {
        c.settled = true;
        c.settle = std::move(counts);
      }
      break;
    }
  }
  return whole;
}

int ReadJournalRecords(const JournalSource& source, const RecordVisitor& record,
                       const DamageVisitor& damaged, bool& magic_ok) {
  // A window holds every byte a record at `pos` may need: its header and the longest payload,
  // and 60 KiB more to read at a time, so that reading costs under 128 KiB of memory.
  constexpr size_t kReach = kRecordHeaderSize + kMaxPayload;
  // That is 65542 + 61440 = 126982 bytes.
  constexpr size_t kWindow = kReach + (size_t{60} << 10);
  std::string window;
  uint64_t start = 0;  // the journal offset of window[0]
  bool at_end = false;
  int error = 0;
  // Makes the window hold `pos` and kReach bytes after it, or the journal's end.
  auto reach = [&](uint64_t pos) {
    if (at_end || pos + kReach <= start + window.size()) return true;
    // Bytes from `pos` on are kept and moved to the front, and the read below fills in behind
    // them.
    window.erase(0, static_cast<size_t>(std::min<uint64_t>(pos - start, window.size())));
    start = pos;
    const size_t had = window.size();
    window.resize(kWindow);
    HostResult<size_t> read = source(start + had, window.data() + had, kWindow - had);
    if (!read.ok()) {
      error = read.error;
      return false;
    }
    window.resize(had + read.value);
    // A short read is taken as the journal's end, so a source must not return fewer bytes for
    // another reason.
    at_end = read.value < kWindow - had;
    return true;
  };
  uint64_t pos = 0;
  if (!reach(0)) return error;
  magic_ok = std::string_view(window).substr(0, kJournalMagic.size()) == kJournalMagic;
  // Without the magic, reading starts at offset 0, and the opening bytes are tried as a record
  // like any others.
  if (magic_ok) pos = kJournalMagic.size();
  for (;;) {
    if (!reach(pos)) return error;
    if (pos >= start + window.size()) return 0;
    uint8_t type = 0;
    std::string_view payload;
    // Taken anew after each `reach`, which may move the window's buffer. A visitor must copy what
    // it wants to keep of the payload.
    const std::string_view bytes(window);
    if (RecordAt(bytes, static_cast<size_t>(pos - start), type, payload) &&
        record(type, payload, pos)) {
      pos += kRecordHeaderSize + payload.size();
      continue;
    }
    // A damaged stretch runs to the next place where a whole record checks.
    const uint64_t first = pos;
    // Starting one byte on guarantees progress even when the checksum held and the visitor refused
    // the record. The search tests frames alone; the outer loop then offers the found record to
    // the visitor.
    for (++pos;; ++pos) {
      if (!reach(pos)) return error;
      if (pos >= start + window.size()) break;
      if (RecordAt(std::string_view(window), static_cast<size_t>(pos - start), type, payload)) {
        break;
      }
    }
    // If three stray bytes follow the magic and end the journal, this reports offset 8, length 3,
    // and true.
    damaged(first, pos - first, pos >= start + window.size());
  }
}

JournalContents ReadJournal(std::string_view bytes) {
  JournalContents contents;
  const JournalSource source = [&](uint64_t offset, char* into, size_t count) {
    // The offset is clamped because substr throws when it starts past the end; a read there gives
    // zero bytes, which marks the end.
    const std::string_view part = bytes.substr(std::min<uint64_t>(offset, bytes.size()), count);
    std::memcpy(into, part.data(), part.size());
    return HostResult<size_t>{part.size(), 0};
  };
  (void)ReadJournalRecords(
      source,
      [&](uint8_t type, std::string_view payload, uint64_t offset) {
        return AddRecord(contents, type, payload, offset);
      },
      [&](uint64_t offset, uint64_t length, bool tail) {
        contents.damaged.emplace_back(offset, length);
        // Overwritten at each stretch, so the last one's answer stands.
        contents.torn_tail = tail;
      },
      contents.magic_ok);
  return contents;
}

}  // namespace qm::platform
