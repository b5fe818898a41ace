#include "platform/pc/video.h"

#include <gtest/gtest.h>

namespace qm::platform {
namespace {

TEST(ParseAdapterTest, KnowsEveryAdapterNameAndRejectsOthers) {
  static const struct {
    const char* name;
    bool known;
    Adapter adapter;
  } kCases[] = {
      {"vga", true, Adapter::kVga},
      {"vga-mono", true, Adapter::kVgaMono},
      {"ega", true, Adapter::kEga},
      {"ega-mono", true, Adapter::kEgaMono},
      {"cga", true, Adapter::kCga},
      {"mda", true, Adapter::kMda},
      {"hercules", true, Adapter::kHercules},
      {"VGA", false, Adapter::kVga},
      {"", false, Adapter::kVga},
      {"vga ", false, Adapter::kVga},
  };
  for (const auto& row : kCases) {
    Adapter adapter = Adapter::kCga;
    EXPECT_EQ(ParseAdapter(row.name, adapter), row.known) << row.name;
    if (row.known) {
      EXPECT_EQ(adapter, row.adapter) << row.name;
    }
  }
}

TEST(VideoHardwareTest, RowsOnlyWhereTheAdapterHasThem) {
  static const struct {
    const char* name;
    Adapter adapter;
    int asked;
    int rows;
  } kCases[] = {
      {"vga 50", Adapter::kVga, 50, 50},           {"vga 43", Adapter::kVga, 43, 43},
      {"vga-mono 50", Adapter::kVgaMono, 50, 50},  {"ega 43", Adapter::kEga, 43, 43},
      {"ega 50", Adapter::kEga, 50, 25},           {"cga 43", Adapter::kCga, 43, 25},
      {"hercules 43", Adapter::kHercules, 43, 25},
  };
  for (const auto& row : kCases) {
    Memory memory;
    VideoHardware video(memory, row.adapter, row.asked);
    EXPECT_EQ(video.rows(), row.rows) << row.name;
    VideoRegisters font{.ax = 0x1130};
    video.Int10(font);
    bool has_font_call = row.adapter != Adapter::kCga && row.adapter != Adapter::kHercules;
    EXPECT_EQ(font.dx & 0xFF, has_font_call ? row.rows - 1 : 0) << row.name;
  }
}

TEST(VideoHardwareTest, UnknownInt10CallsLeaveTheRegisters) {
  Memory memory;
  VideoHardware video(memory, Adapter::kVga, 25);
  VideoRegisters regs{.ax = 0x0F00, .bx = 0x1234, .cx = 0x5678, .dx = 0x9ABC};
  video.Int10(regs);
  EXPECT_EQ(regs.ax, 0x0F00);
  EXPECT_EQ(regs.bx, 0x1234);
  EXPECT_EQ(regs.cx, 0x5678);
  EXPECT_EQ(regs.dx, 0x9ABC);
}

TEST(VideoHardwareTest, HerculesConfigurationSwitchMapsItsMemory) {
  Memory memory;
  VideoHardware video(memory, Adapter::kHercules, 25, /*hercules_memory_after_config=*/true);
  const uint32_t last_word = LinearAddress(0xB000, 0x7FFE);
  EXPECT_TRUE(memory.IsMapped(LinearAddress(0xB000, 0x0FA0)));
  EXPECT_FALSE(memory.IsMapped(last_word));
  EXPECT_FALSE(memory.IsMapped(LinearAddress(0xB800, 0)));
  video.OutPort(0x3BF, 0x01);
  EXPECT_TRUE(memory.IsMapped(last_word));
  EXPECT_FALSE(memory.IsMapped(LinearAddress(0xB800, 0)));
  video.OutPort(0x3BF, 0x03);  // the second 32 KiB page at B800
  EXPECT_TRUE(memory.IsMapped(LinearAddress(0xB800, 0x7FFE)));
  EXPECT_EQ(video.port_writes(), (std::vector<PortWrite>{{0x3BF, 0x01}, {0x3BF, 0x03}}));
}

TEST(VideoHardwareTest, OnlyTheHerculesSyncBitToggles) {
  static const struct {
    const char* name;
    Adapter adapter;
    bool toggles;
  } kCases[] = {
      {"hercules", Adapter::kHercules, true}, {"mda", Adapter::kMda, false},
      {"ega-mono", Adapter::kEgaMono, false}, {"vga", Adapter::kVga, false},
      {"cga", Adapter::kCga, false},
  };
  for (const auto& row : kCases) {
    Memory memory;
    VideoHardware video(memory, row.adapter, 25);
    uint8_t first = video.InPort(0x3BA) & 0x80;
    bool toggled = false;
    for (int i = 0; i < 16384 && !toggled; ++i) toggled = (video.InPort(0x3BA) & 0x80) != first;
    EXPECT_EQ(toggled, row.toggles) << row.name;
  }
}

}  // namespace
}  // namespace qm::platform
