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
  // The journals tell the new word apart from the last run's list, and what to do.
  EXPECT_NE(second.errors.find("quillmark: warning: the word file changed since run "),
            std::string::npos)
      << second.errors;
  EXPECT_NE(second.errors.find(
                ": 1 new word reaches only new messages; run with --rescan to apply them to every "
                "message\n"),
            std::string::npos)
      << second.errors;
  EXPECT_EQ(second.status, 0) << "no set-up mistake";
  const auto before_rescan = tree.Snapshot();

  // A dry rescan shows what the rescan would do and changes nothing.
  const RunResult dry = tree.Run("kkkkkkkk", "--dry-run --rescan");
  EXPECT_EQ(dry.status, 0) << dry.errors;
  EXPECT_EQ(MessagesChecked(dry.summary), all) << dry.summary;
  EXPECT_TRUE(tree.Snapshot() == before_rescan) << "the dry rescan changed the tree";

  const RunResult rescan = tree.Run("kkkkkkkk", "--rescan");
  EXPECT_EQ(rescan.status, 0) << rescan.errors;
  EXPECT_EQ(rescan.errors, "") << "a rescan applies the words to every message";
  EXPECT_EQ(MessagesChecked(rescan.summary), all) << rescan.summary;
  EXPECT_EQ(rescan.summary.find("; 0 words replaced"), std::string::npos) << rescan.summary;
  // The marks are written anew: those of a first night, the locked conference's too.
  EXPECT_EQ(testing::Lines(tree.Read(SampleBase::kMarks)).size(),
            testing::Lines(first_marks).size());
  // The next run goes on from them as after any run.
  const RunResult after = tree.Run();
  EXPECT_EQ(MessagesChecked(after.summary), 0) << after.summary;
}

// A run that failed in the middle of the walk is told of by the next one: the conferences it
// did not finish are checked again from their first message.
TEST(Rescan, TheRunAfterOneThatDidNotFinishSaysSo) {
  Tree tree(kBase);
  const fs::path file = tree.root() / "WC/MSGS/MSG1.DAT";
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
  const RunResult failed = tree.Run();
  ASSERT_NE(failed.errors.find("quillmark: run failed: "), std::string::npos) << failed.errors;
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  const RunResult next = tree.Run();
  EXPECT_EQ(next.status, 0);
  EXPECT_NE(next.errors.find("quillmark: warning: the last journaled run, "), std::string::npos)
      << next.errors;
  EXPECT_NE(next.errors.find(", did not finish ("), std::string::npos) << next.errors;
  const RunResult after = tree.Run();
  EXPECT_EQ(after.errors, "") << "the run before it finished";
}

}  // namespace
}  // namespace qm::e2e
