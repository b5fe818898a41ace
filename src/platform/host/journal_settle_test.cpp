#include "platform/host/journal_settle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "pc_test_util.h"
#include "platform/drive/posix_drive.h"
#include "platform/drive/recording_drive_test_util.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOriginal = "0123456789 darn it 0123456789";
constexpr const char* kStarred = "0123456789 **** ** 0123456789";
constexpr uint64_t kFirst = 11;                // "darn"
constexpr uint64_t kSecond = 16;               // "it"
constexpr const char* kDrives = "C=/srv/bbs";  // the settling run's drive mapping

class JournalSettleTest : public ::testing::Test {
 protected:
  fs::path Message() const { return dir_.path() / "MSG1.DAT"; }
  fs::path JournalPath() const { return dir_.path() / "journal" / "run.qmj"; }

  // A run's journal over MSG1.DAT: two replacements, the first one undone when asked; its head
  // names the drive mapping `drives` when given.
  void WriteJournal(const char* boot, bool first_undone, const char* drives = nullptr,
                    uint64_t device_change = 0) const {
    struct stat st {};
    ASSERT_EQ(stat(Message().c_str(), &st), 0);
    std::string bytes(kJournalMagic);
    JournalFacts head = {{"run", "run"}};
    if (boot != nullptr) head.emplace_back(kBootFact, boot);
    if (drives != nullptr) head.emplace_back(kDrivesFact, drives);
    bytes += EncodeRecord(RecordType::kHead, EncodeFacts(head));
    bytes += EncodeRecord(
        RecordType::kFile,
        EncodeFile({1, Message().string(), st.st_dev + device_change, st.st_ino, 29, "C:\\M"}));
    bytes += EncodeRecord(RecordType::kWritten, EncodeWritten("*"));
    const uint64_t first = bytes.size();
    bytes += EncodeRecord(RecordType::kReplacement,
                          EncodeReplacement({1, kFirst, "label", "darn", "", 0}));
    bytes += EncodeRecord(RecordType::kReplacement,
                          EncodeReplacement({1, kSecond, "label", "it", "", 0}));
    bytes += EncodeRecord(RecordType::kTail, EncodeFacts({{"ended", "finished"}}));
    if (first_undone) bytes += EncodeRecord(RecordType::kUndone, EncodeUndone(first));
    dir_.WriteFile("journal/run.qmj", bytes);
  }

  JournalContents Contents() const { return ReadJournal(dir_.ReadFile("journal/run.qmj")); }

  testing::TempDir dir_;
  PosixDrive host_;
  RecordingDrive recording_{host_};
};

// What a settle does with a journal, by the boot it names and what the file holds now.
TEST_F(JournalSettleTest, SyncsInTheSameBootAndRedoesWhatALossTookInAnother) {
  static const struct {
    const char* name;
    const char* journal_boot;  // nullptr: a journal of an earlier version
    const char* file;          // MSG1.DAT before the settle
    bool first_undone;
    bool locked;  // a live writer holds the journal
    const char* file_after;
    std::vector<std::string> log;
    uint64_t redone;
    uint64_t left;
    bool settled;
  } kCases[] = {
      {"another boot: both stars lost",
       "old",
       kOriginal,
       false,
       false,
       kStarred,
       {"write MSG1.DAT", "write MSG1.DAT", "fdatasync MSG1.DAT", "write run.qmj", "fsync run.qmj"},
       2,
       0,
       true},
      {"another boot: one lost, one kept",
       "old",
       "0123456789 **** it 0123456789",
       false,
       false,
       kStarred,
       {"write MSG1.DAT", "fdatasync MSG1.DAT", "write run.qmj", "fsync run.qmj"},
       1,
       0,
       true},
      {"another boot: nothing lost",
       "old",
       kStarred,
       false,
       false,
       kStarred,
       {"write run.qmj", "fsync run.qmj"},
       0,
       0,
       true},
      {"another boot: a changed byte is left",
       "old",
       "0123456789 darX it 0123456789",
       false,
       false,
       "0123456789 darX ** 0123456789",
       {"write MSG1.DAT", "fdatasync MSG1.DAT", "write run.qmj", "fsync run.qmj"},
       1,
       1,
       true},
      {"another boot: an undone replacement stays undone",
       "old",
       kOriginal,
       true,
       false,
       "0123456789 darn ** 0123456789",
       {"write MSG1.DAT", "fdatasync MSG1.DAT", "write run.qmj", "fsync run.qmj"},
       1,
       0,
       true},
      {"the same boot: the file is synced, nothing written",
       "now",
       "0123456789 **** it 0123456789",
       false,
       false,
       "0123456789 **** it 0123456789",
       {"fdatasync MSG1.DAT", "write run.qmj", "fsync run.qmj"},
       0,
       0,
       true},
      {"the same boot: a file rewritten since holds nothing of the run's",
       "now",
       kOriginal,
       false,
       false,
       kOriginal,
       {"write run.qmj", "fsync run.qmj"},
       0,
       0,
       true},
      {"a live journal is passed over", "old", kOriginal, false, true, kOriginal, {}, 0, 0, false},
      {"a journal without a boot counts as settled",
       nullptr,
       kOriginal,
       false,
       false,
       kOriginal,
       {},
       0,
       0,
       false},
  };
  for (const auto& row : kCases) {
    dir_.WriteFile("MSG1.DAT", row.file);
    WriteJournal(row.journal_boot, row.first_undone);
    const int writer = open(JournalPath().c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    if (row.locked) {
      ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
    }
    recording_.log.clear();
    SettleCounts counts;
    EXPECT_EQ(SettleJournals(recording_, dir_.path() / "journal", "now", kDrives, counts), "")
        << row.name;
    close(writer);
    EXPECT_EQ(dir_.ReadFile("MSG1.DAT"), row.file_after) << row.name;
    EXPECT_EQ(recording_.log, row.log) << row.name;
    EXPECT_EQ(counts.redone, row.redone) << row.name;
    EXPECT_EQ(counts.left, row.left) << row.name;
    const JournalContents contents = Contents();
    EXPECT_EQ(contents.settled, row.settled) << row.name;
    EXPECT_TRUE(contents.damaged.empty()) << row.name;
    if (!row.settled) continue;
    EXPECT_EQ(contents.settle,
              (JournalFacts{{"files synced", std::string(row.log.size() > 2 ? "1" : "0")},
                            {"redone", std::to_string(row.redone)},
                            {"left", std::to_string(row.left)}}))
        << row.name;
    // Settled once: a second settle finds the record and does nothing.
    recording_.log.clear();
    dir_.WriteFile("MSG1.DAT", kOriginal);
    EXPECT_EQ(SettleJournals(recording_, dir_.path() / "journal", "now", kDrives, counts), "")
        << row.name;
    EXPECT_TRUE(recording_.log.empty()) << row.name;
  }
}

// A file that is another one now (same name, another inode) keeps nothing of the run: its
// replacements are left. A write that fails ends the settle with a line naming the file and
// the cause, and the journal stays unsettled for the next try.
TEST_F(JournalSettleTest, AnotherFileIsLeftAndAFailedWriteIsTold) {
  dir_.WriteFile("MSG1.DAT", kOriginal);
  WriteJournal("old", false);
  // Made while the old one stands, so that it cannot take the old one's inode.
  dir_.WriteFile("MSG1.NEW", kOriginal);
  fs::rename(dir_.path() / "MSG1.NEW", Message());
  SettleCounts counts;
  EXPECT_EQ(SettleJournals(recording_, dir_.path() / "journal", "now", kDrives, counts), "");
  EXPECT_EQ(dir_.ReadFile("MSG1.DAT"), kOriginal);
  EXPECT_EQ(counts.left, 2u);
  EXPECT_TRUE(Contents().settled);

  WriteJournal("old", false);
  recording_.fail_writes_to = "MSG1.DAT";
  const std::string failed =
      SettleJournals(recording_, dir_.path() / "journal", "now", kDrives, counts);
  EXPECT_NE(failed.find(JournalPath().string()), std::string::npos) << failed;
  EXPECT_NE(failed.find(Message().string() + " cannot be written: "), std::string::npos) << failed;
  EXPECT_FALSE(Contents().settled);
}

}  // namespace
// A journal of another base waits for that base's run, whose lock covers its files; one of the
// settling run's own mapping is settled.
TEST_F(JournalSettleTest, OnlyTheJournalsOfTheRunsOwnDrivesAreSettled) {
  static const struct {
    const char* drives;
    const char* file_after;
    bool settled;
  } kCases[] = {
      {"C=/srv/other", kOriginal, false},
      {kDrives, kStarred, true},
  };
  for (const auto& row : kCases) {
    dir_.WriteFile("MSG1.DAT", kOriginal);
    WriteJournal("old", false, row.drives);
    SettleCounts counts;
    EXPECT_EQ(SettleJournals(recording_, dir_.path() / "journal", "now", kDrives, counts), "");
    EXPECT_EQ(dir_.ReadFile("MSG1.DAT"), row.file_after) << row.drives;
    EXPECT_EQ(Contents().settled, row.settled) << row.drives;
  }
}

// A file whose device number changed with its mount (a share, a btrfs subvolume) is still the
// run's file after a restart, by its path and inode, and gets back what a power loss took; in
// the same boot a changed device means another file.
TEST_F(JournalSettleTest, AfterARestartAFileIsKnownByItsPathAndInode) {
  static const struct {
    const char* boot;
    const char* file_after;
  } kCases[] = {
      {"old", kStarred},
      {"now", kOriginal},
  };
  for (const auto& row : kCases) {
    dir_.WriteFile("MSG1.DAT", kOriginal);
    WriteJournal(row.boot, false, nullptr, /*device_change=*/1);
    SettleCounts counts;
    EXPECT_EQ(SettleJournals(recording_, dir_.path() / "journal", "now", kDrives, counts), "");
    EXPECT_EQ(dir_.ReadFile("MSG1.DAT"), row.file_after) << row.boot;
  }
}

// A run leaves the settled record's sync to its end: a sync at its start could wait for all the
// host still writes back from before it. The message file's redo is synced at once all the same.
TEST_F(JournalSettleTest, TheSettledRecordCanBeSyncedAfterTheRun) {
  dir_.WriteFile("MSG1.DAT", kOriginal);
  WriteJournal("old", false);
  std::vector<fs::path> later;
  SettleCounts counts;
  counts.records_to_sync = &later;
  recording_.log.clear();
  EXPECT_EQ(SettleJournals(recording_, dir_.path() / "journal", "now", kDrives, counts), "");
  EXPECT_EQ(recording_.log, (std::vector<std::string>{"write MSG1.DAT", "write MSG1.DAT",
                                                      "fdatasync MSG1.DAT", "write run.qmj"}));
  EXPECT_EQ(later, std::vector<fs::path>{JournalPath()});
  EXPECT_TRUE(Contents().settled);
  recording_.log.clear();
  SyncSettledRecords(recording_, later);
  EXPECT_EQ(recording_.log, std::vector<std::string>{"fsync run.qmj"});
}

}  // namespace qm::platform
