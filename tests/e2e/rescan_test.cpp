// `quillmark --rescan`: a run that sees no high-water file checks every message again, so a
// word added to the word file reaches the texts of old messages; it writes the marks anew as
// a first night does. With --dry-run it changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "run_harness_test_util.h"

namespace qm::e2e {
namespace {

using tools::SampleBase;

const tools::SampleBaseOptions kBase{.seed = 21, .message_bytes = 40 * 1024};

// "N messages checked" of a summary line.
int MessagesChecked(const std::string& summary) {
  const size_t at = summary.find(" messages checked");
  const size_t start = summary.rfind(' ', at - 1) + 1;
  return at == std::string::npos ? -1 : std::stoi(summary.substr(start, at - start));
}

TEST(Rescan, ANewWordReachesOldMessagesOnlyThroughARescan) {
  Tree tree(kBase);
  const RunResult first = tree.Run();
  ASSERT_EQ(first.status, 0) << first.errors;
  const int all = MessagesChecked(first.summary);
  ASSERT_GT(all, 0) << first.summary;
  const std::string first_marks = tree.Read(SampleBase::kMarks);

  // A word that old texts hold, put in the word file after they were checked: only new
  // messages would meet it.
  const std::string word = "the";
  tree.Write(SampleBase::kWordFile, tree.Read(SampleBase::kWordFile) + word + "\r\n");
  const RunResult second = tree.Run();
  EXPECT_EQ(MessagesChecked(second.summary), 0) << second.summary;
  const auto before_rescan = tree.Snapshot();

  // A dry rescan shows what the rescan would do and changes nothing.
  const RunResult dry = tree.Run("kkkkkkkk", "--dry-run --rescan");
  EXPECT_EQ(dry.status, 0) << dry.errors;
  EXPECT_EQ(MessagesChecked(dry.summary), all) << dry.summary;
  EXPECT_TRUE(tree.Snapshot() == before_rescan) << "the dry rescan changed the tree";

  const RunResult rescan = tree.Run("kkkkkkkk", "--rescan");
  EXPECT_EQ(rescan.status, 0) << rescan.errors;
  EXPECT_EQ(MessagesChecked(rescan.summary), all) << rescan.summary;
  EXPECT_EQ(rescan.summary.find("; 0 words replaced"), std::string::npos) << rescan.summary;
  // The marks are written anew: those of a first night, the locked conference's too.
  EXPECT_EQ(testing::Lines(tree.Read(SampleBase::kMarks)).size(),
            testing::Lines(first_marks).size());
  // The next run goes on from them as after any run.
  const RunResult after = tree.Run();
  EXPECT_EQ(MessagesChecked(after.summary), 0) << after.summary;
}

}  // namespace
}  // namespace qm::e2e
