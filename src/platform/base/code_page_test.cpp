/*
 * Checks sample bytes of the code page against their UTF-8 glyphs, and one whole text.
 */
#include "platform/base/code_page.h"

#include <gtest/gtest.h>

namespace qm::platform {
namespace {

TEST(CodePageTest, EachByteIsItsGlyphAsUtf8) {
  static const struct {
    uint8_t byte;
    const char* utf8;
  } kGlyphs[] = {
      {0x00, " "}, {0x41, "A"}, {0x80, "Ç"}, {0xB3, "│"},      {0xBA, "║"},
      {0xC8, "╚"}, {0xBC, "╝"}, {0xCC, "╠"}, {0xB9, "╣"},      {0xDB, "█"},
      {0xE0, "α"}, {0xE1, "β"}, {0xFB, "√"}, {0xFF, "\u00A0"},
  };
  // The byte is widened to int so that a failure prints its number, not a raw character.
  for (const auto& row : kGlyphs) EXPECT_EQ(Cp437ToUtf8(row.byte), row.utf8) << int{row.byte};
  EXPECT_EQ(Utf8("Chat \x82t\x82"), "Chat \u00E9t\u00E9");
}

}  // namespace
}  // namespace qm::platform
