// A whole in-process run whose journal fails: the stars its originals would cover never reach
// the message file, and the run ends as a full disk on that write-back would.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "pc_test_util.h"
#include "platform/drive/journal_format.h"
#include "run/host_report.h"
#include "run/main_sequence.h"
#include "sample_base.h"

namespace qm {
namespace {

using tools::SampleBase;

TEST(JournalFailureRun, AJournalSyncThatFailsEndsTheRunBeforeItsStars) {
  testing::TestPcOptions options;
  options.current_directory = SampleBase::kCurrentDirectory;
  options.wchome = SampleBase::kHome;
  options.path = "C:\\QM";
  options.journal = true;
  testing::TestPc pc(options);
  testing::TempDir journal_dir;
  const SampleBase base =
      tools::WriteSampleBase(pc.c_root(), {.seed = 14, .message_bytes = 12 * 1024});
  std::map<std::string, std::string> before;
  for (const auto& conference : base.conferences) {
    if (!conference.message_file.empty() && pc.dir().Exists(conference.message_file)) {
      before[conference.message_file] = pc.dir().ReadFile(conference.message_file);
    }
  }
  ASSERT_TRUE(pc.machine().journal->Start(journal_dir.path() / "run.qmj", {}).ok());
  // The journal's first sync in the run (the start made one): the one before the first stars.
  pc.faults().Inject({platform::kHostSync, 1, platform::Fault::Kind::kDosError, 5, ".qmj", true});
  (void)RunProgram(pc.machine());
  (void)pc.machine().journal->Finish({});

  EXPECT_NE(FailureLine(pc.machine()), "");
  for (const auto& [file, bytes] : before) {
    EXPECT_EQ(pc.dir().ReadFile(file), bytes) << file << ": stars without durable originals";
  }
  // No mark for a conference whose stars were kept off; a conference without a word may
  // have one.
  std::set<int> marked;
  if (pc.dir().Exists(SampleBase::kMarks)) {
    std::istringstream lines(pc.dir().ReadFile(SampleBase::kMarks));
    for (int conference = 0, mark = 0; lines >> conference >> mark;) marked.insert(conference);
  }
  const platform::JournalContents journal = platform::ReadJournal(journal_dir.ReadFile("run.qmj"));
  ASSERT_FALSE(journal.replacements.empty());
  for (const auto& conference : base.conferences) {
    if (conference.kind != tools::ConferenceKind::kScanned) continue;
    bool has_words = false;
    for (const auto& file : journal.files)
      has_words = has_words || file.host_path.ends_with(conference.message_file);
    if (has_words) {
      EXPECT_EQ(marked.count(conference.number), 0u) << conference.number;
    }
  }
}

}  // namespace
}  // namespace qm
