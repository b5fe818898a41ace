// The sample-base generator: its command writes the tree its library writes, the same seed
// always gives the same bytes, and the files look like the BBS's own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "run_harness_test_util.h"

namespace qm::e2e {
namespace {

std::map<std::string, std::string> TreeFiles(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = testing::ReadHostFile(entry.path());
    }
  }
  return files;
}

// The generator's folder, or the tools folder beside the program's binary; empty when the
// tests run outside ctest.
fs::path ToolsDir() {
  if (const char* tools_dir = std::getenv("QM_TOOLS_DIR")) return tools_dir;
  if (const char* binary = std::getenv("QUILLMARK_BINARY")) {
    return fs::path(binary).parent_path() / "tools";
  }
  return {};
}

TEST(SampleBase, TheCommandWritesTheLibrarysTreeAndASeedAlwaysTheSameBytes) {
  const fs::path tools = ToolsDir();
  ASSERT_FALSE(tools.empty()) << "run the tests through ctest";
  testing::TempDir dir;
  const std::string command = ShellQuote((tools / "make_sample_base").string()) +
                              " --seed 9 --size 64K " + ShellQuote((dir.path() / "cmd").string()) +
                              " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  tools::WriteSampleBase(dir.path() / "lib", {.seed = 9, .message_bytes = 64 * 1024});
  tools::WriteSampleBase(dir.path() / "other", {.seed = 10, .message_bytes = 64 * 1024});

  const auto from_command = TreeFiles(dir.path() / "cmd");
  EXPECT_TRUE(from_command == TreeFiles(dir.path() / "lib"));
  EXPECT_FALSE(from_command.at("WC/MSGS/MSG1.DAT") ==
               TreeFiles(dir.path() / "other").at("WC/MSGS/MSG1.DAT"));
}

// Each argument the generator cannot take is named with what was wanted of it, status 2.
TEST(SampleBase, EachBadArgumentIsNamedWithWhatWasWanted) {
  const fs::path tools = ToolsDir();
  ASSERT_FALSE(tools.empty()) << "run the tests through ctest";
  testing::TempDir dir;
  static const struct {
    const char* arguments;
    const char* error;  // the first line on standard error
  } kCases[] = {
      {"--seed", "make_sample_base: option '--seed' needs a value"},
      {"--seed x D", "make_sample_base: --seed 'x': not a whole number from 0 to 2147483647"},
      {"--size 5Q D",
       "make_sample_base: --size '5Q': not a number of bytes, with K, M or G after it"},
      {"--words 0 D", "make_sample_base: --words '0': not a whole number from 1 to 1000"},
      {"--messages-drive C=x D",
       "make_sample_base: --messages-drive 'C=x': not LETTER=MSGDIR with a drive letter other than "
       "C"},
      {"--bogus D", "make_sample_base: option '--bogus' not understood"},
      {"D E", "make_sample_base: a second DIRECTORY 'E' (the first is 'D')"},
      {"", "make_sample_base: no DIRECTORY given"},
  };
  for (const auto& row : kCases) {
    const fs::path err = dir.path() / "err";
    const int raw = std::system(("cd " + ShellQuote(dir.path().string()) + " && " +
                                 ShellQuote((tools / "make_sample_base").string()) + " " +
                                 row.arguments + " 2>" + ShellQuote(err.string()))
                                    .c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2) << row.arguments;
    const std::string errors = testing::ReadHostFile(err);
    EXPECT_EQ(errors.substr(0, errors.find('\n')), row.error) << row.arguments;
    EXPECT_FALSE(fs::exists(dir.path() / "D")) << row.arguments << ": a tree was written";
  }
}

TEST(SampleBase, MessageFilesHoldEveryKindOfHeaderTheScanMeets) {
  testing::TempDir dir;
  tools::SampleBase base =
      tools::WriteSampleBase(dir.path(), {.seed = 4, .message_bytes = 400 * 1024});
  int live = 0, old_copies = 0, deleted = 0, is_private = 0, long_texts = 0;
  for (const auto& c : base.conferences) {
    if (c.message_file.empty() || !fs::exists(dir.path() / c.message_file)) continue;
    const std::string file = testing::ReadHostFile(dir.path() / c.message_file);
    size_t at = 0;
    while (at + tools::kHeaderBytes <= file.size()) {
      auto get16 = [&](size_t offset) {
        return static_cast<uint8_t>(file[at + offset]) |
               (static_cast<uint8_t>(file[at + offset + 1]) << 8);
      };
      ASSERT_EQ(file.compare(at, 3, "\x1B\x1A\x1A"), 0) << c.message_file << " at " << at;
      (file[at + 3] == 0 ? live : old_copies)++;
      if (get16(270) & tools::kFlagDeleted) ++deleted;
      if (get16(270) & tools::kFlagPrivate) ++is_private;
      if (get16(290) > 1024) ++long_texts;
      const int text_length = get16(290);
      if (text_length > 0) {
        EXPECT_EQ(file[at + 348 + text_length - 1], '\r');
      }
      at += tools::kHeaderBytes + text_length;
    }
    EXPECT_EQ(at, file.size()) << c.message_file << ": the last text ends the file";
  }
  EXPECT_GT(live, 100);
  EXPECT_GT(old_copies, 0);
  EXPECT_GT(deleted, 0);
  EXPECT_GT(is_private, 0);
  EXPECT_GT(long_texts, 10);
  EXPECT_EQ(base.Find(tools::ConferenceKind::kLocked)->number, 5);
  EXPECT_TRUE(fs::exists(dir.path() / "WC/MSGLOCK/5.LCK"));
}

// The network control line of a netmail text drew its two numbers inside one expression, whose
// operands clang and GCC evaluate in opposite orders: a seed gave other bytes under clang (the
// fuzz build's seeds) than under GCC. The bytes pinned here are the ones both give now.
TEST(SampleBase, NetmailNumbersAreDrawnInTheSameOrderByEveryCompiler) {
  testing::TempDir dir;
  tools::WriteSampleBase(dir.path(), {.seed = 7, .message_bytes = 12 * 1024});
  const std::string file = testing::ReadHostFile(dir.path() / "WC/MSGS/MSG1.DAT");
  const std::string line("\0MSGID: 1:613/11\r", 17);
  EXPECT_EQ(file.substr(tools::kHeaderBytes, line.size()), line);
}

}  // namespace
}  // namespace qm::e2e
