// A message file just under 4 GiB, the most a DOS file can hold, whose last message claims a
// text that would end past 4 GiB - 1: the scan never goes on at a position wrapped to 32 bits,
// so nothing at the start of the file is read as that text or as the next header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "censor/scan_test_util.h"

// Messages and scans are described with designated initializers that leave the members with
// defaults out on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qm {
namespace {

using testing::MessageBytes;
using testing::TestMessage;

constexpr uint64_t kFourGiB = uint64_t{1} << 32;
// The last header, 512 bytes before 4 GiB; its text of 60,000 bytes would end 59,836 bytes
// past 4 GiB, where a position wrapped to 32 bits lands: a decoy message waits there, and
// another at the start of the file, where the wrapped windows of the text would begin.
constexpr uint64_t kLastHeader = kFourGiB - 512;
constexpr uint16_t kClaimedText = 60000;
constexpr uint64_t kWrappedHeader = kLastHeader + 348 + kClaimedText - kFourGiB;
constexpr uint64_t kFileSize = kFourGiB - 50;

void WriteAt(const std::filesystem::path& path, uint64_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadAt(const std::filesystem::path& path, uint64_t offset, size_t count) {
  std::ifstream file(path, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(count, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(count));
  return bytes;
}

TEST(MessageScanPast4GiB, NothingIsReadOrWrittenAtAPositionWrappedTo32Bits) {
  static const struct {
    const char* name;
    uint16_t flags;
    int32_t high_water_mark;
  } kCases[] = {
      {"a text the scan reads", 0, 0},
      {"a text below the mark", 0, 10},
      {"a message passed over", 0x0200, 0},
  };
  const std::string start_decoy = MessageBytes({.number = 3, .subject = "darn", .text = [] {
                                                  std::string text;
                                                  while (text.size() < 8000) text += "darn it ";
                                                  return text + "\r";
                                                }()});
  const std::string wrapped_decoy =
      MessageBytes({.number = 4, .subject = "darn again", .text = "darn\r"});
  for (const auto& row : kCases) {
    testing::TestPc pc;
    testing::PrepareScan(pc, {.words = {"darn"}, .log = false});
    const std::filesystem::path file = pc.c_root() / "MSG5.DAT";
    pc.dir().WriteFile("MSG5.DAT", "");
    std::filesystem::resize_file(file, kFileSize);
    WriteAt(file, 0, start_decoy);
    WriteAt(file, kWrappedHeader, wrapped_decoy);
    TestMessage last{.number = 9, .subject = "last", .text = "darn", .flags = row.flags};
    last.text_length = kClaimedText;
    WriteAt(file, kLastHeader, MessageBytes(last));

    HighWaterFile = OpenTextFile("C:\\QUILLMAR.DAT", platform::TextMode::kOutput);
    ErrorMessage = "Error reading C:\\MSG5.DAT";
    OpenMessageFile("C:\\MSG5.DAT");
    // The walk has come to the last header.
    FilePosition = static_cast<int32_t>(static_cast<uint32_t>(kLastHeader));
    const testing::StepEnd end = testing::RunStep(pc, [&] {
      ScanMessageFile(testing::kScanConference, testing::kScanConferenceName, row.high_water_mark);
    });
    EXPECT_FALSE(end.terminated) << row.name;
    CloseAllFiles();
    EXPECT_TRUE(ReadAt(file, 0, start_decoy.size()) == start_decoy) << row.name;
    EXPECT_TRUE(ReadAt(file, kWrappedHeader, wrapped_decoy.size()) == wrapped_decoy) << row.name;
    EXPECT_EQ(std::filesystem::file_size(file), kFileSize) << row.name;
    // The words of the last text that the file holds are censored.
    const std::string text = ReadAt(file, kLastHeader + 348, 4);
    EXPECT_EQ(text, row.flags == 0 && row.high_water_mark == 0 ? "****" : "darn") << row.name;
  }
}

}  // namespace
}  // namespace qm
