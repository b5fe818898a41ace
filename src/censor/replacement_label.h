// What the host's journal keeps of a replacement beside its bytes, told before its stars are
// written: the conference, the message, where its header starts, the field (subject or
// text) and the word's place in the list, as varints in that order after the field's byte.
// The host stores the label as given; the journal's readers (undo, show) decode it here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

struct ReplacementLabel {
  int32_t conference = 0;
  int32_t message = 0;
  uint32_t header_offset = 0;
  bool subject = false;  // else the message text
  int32_t word = 0;      // 1 = the list's first word
};

std::string EncodeLabel(const ReplacementLabel& label);
// Nothing when `bytes` is not a label in this form.
std::optional<ReplacementLabel> DecodeLabel(std::string_view bytes);

}  // namespace qm
