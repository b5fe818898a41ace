/*
 * Packs a replacement's label into a short byte string and unpacks it again. Both functions must
 * agree on the field byte and on the order of the four numbers, since nothing in the bytes names
 * them.
 */
#include "censor/replacement_label.h"

#include "platform/drive/journal_format.h"

namespace qm {

namespace {
constexpr char kSubjectField = 'S';
constexpr char kTextField = 'T';
}  // namespace

// Nothing is range-checked here: a conference of -1 is cast to 4294967295, which DecodeLabel
// refuses.
std::string EncodeLabel(const ReplacementLabel& label) {
  std::string bytes(1, label.subject ? kSubjectField : kTextField);
  platform::PutVarint(bytes, static_cast<uint32_t>(label.conference));
  platform::PutVarint(bytes, static_cast<uint32_t>(label.message));
  platform::PutVarint(bytes, label.header_offset);
  platform::PutVarint(bytes, static_cast<uint32_t>(label.word));
  return bytes;
}

std::optional<ReplacementLabel> DecodeLabel(std::string_view bytes) {
  if (bytes.empty() || (bytes[0] != kSubjectField && bytes[0] != kTextField)) return std::nullopt;
  ReplacementLabel label;
  label.subject = bytes[0] == kSubjectField;
  size_t pos = 1;
  uint64_t conference = 0;
  uint64_t message = 0;
  uint64_t header = 0;
  uint64_t word = 0;
  // The reads run left to right, each moving `pos` on, and the limits are tested before the
  // narrowing casts below.
  if (!platform::GetVarint(bytes, pos, conference) || !platform::GetVarint(bytes, pos, message) ||
      !platform::GetVarint(bytes, pos, header) || !platform::GetVarint(bytes, pos, word) ||
      pos != bytes.size() || conference > 0xFFFF || message > 0xFFFF || header > 0xFFFFFFFFu ||
      word > 0xFFFF) {
    return std::nullopt;
  }
  label.conference = static_cast<int32_t>(conference);
  label.message = static_cast<int32_t>(message);
  label.header_offset = static_cast<uint32_t>(header);
  label.word = static_cast<int32_t>(word);
  return label;
}

}  // namespace qm
