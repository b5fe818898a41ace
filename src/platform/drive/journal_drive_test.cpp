#include "platform/drive/journal_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pc_test_util.h"
#include "platform/drive/gathering_drive.h"
#include "platform/drive/journal_format.h"
#include "platform/drive/posix_drive.h"
#include "platform/drive/recording_drive_test_util.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

class JournalDriveTest : public ::testing::Test {
 protected:
  JournalDriveTest() {
    tree_.WriteFile("MSG1.DAT", "0123456789 darn it 0123456789");
    tree_.WriteFile("OLD.DAT", "");
  }

  int OpenFile(const std::string& name) {
    HostResult<int> opened = journal_.Open(tree_.path() / name, kOpenReadWrite, 0);
    EXPECT_TRUE(opened.ok()) << name;
    return opened.value;
  }
  size_t Write(int file, const std::string& bytes, uint64_t offset) {
    HostResult<size_t> written = journal_.WriteAt(
        file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), offset);
    EXPECT_TRUE(written.ok());
    return written.value;
  }
  size_t Replace(int file, const std::string& stars, uint64_t offset) {
    labels_.Label("label");
    const size_t written = Write(file, stars, offset);
    labels_.Clear();
    return written;
  }
  std::string Journal() const { return journal_dir_.ReadFile("run.qmj"); }

  testing::TempDir tree_;
  testing::TempDir journal_dir_;
  PosixDrive host_;
  RecordingDrive recording_{host_};
  RunLabels labels_;
  JournalDrive journal_{recording_, labels_};
};

// Originals and the journal's name are durable before their stars are written; a message
// file's stars reach the host, unsynced, before a line in order is written; each line in order
// is durable before the next.
TEST_F(JournalDriveTest, TheOrderOnDisk) {
  ASSERT_TRUE(journal_.Start(journal_dir_.path() / "run.qmj", {{"run", "run"}}).ok());
  EXPECT_EQ(recording_.log, (std::vector<std::string>{"write run.qmj"}));
  recording_.log.clear();

  const int msg = OpenFile("MSG1.DAT");
  EXPECT_EQ(Replace(msg, "****", 11), 4u);
  EXPECT_EQ(Replace(msg, "**", 16), 2u);
  // Held, not written: the program reads its stars back, the host file has none yet.
  char seen[30] = {};
  ASSERT_TRUE(journal_.ReadAt(msg, reinterpret_cast<uint8_t*>(seen), 29, 0).ok());
  EXPECT_EQ(std::string(seen), "0123456789 **** ** 0123456789");
  EXPECT_EQ(tree_.ReadFile("MSG1.DAT"), "0123456789 darn it 0123456789");
  // The originals wait in the journal's buffer until the stars are to be written.
  EXPECT_TRUE(recording_.log.empty());

  const int marks = OpenFile("OLD.DAT");
  labels_.NextWriteInOrder();
  EXPECT_EQ(Write(marks, "1 12\r\n", 0), 6u);
  labels_.NextWriteInOrder();
  EXPECT_EQ(Write(marks, "2 40\r\n", 6), 6u);
  EXPECT_EQ(recording_.log,
            (std::vector<std::string>{"write run.qmj", "fsync run.qmj", "sync directory",
                                      "write MSG1.DAT", "write MSG1.DAT", "write OLD.DAT",
                                      "fsync OLD.DAT", "write OLD.DAT", "fdatasync OLD.DAT"}));
  recording_.log.clear();
  EXPECT_TRUE(journal_.Close(msg).ok());
  EXPECT_TRUE(journal_.Rename(tree_.path() / "OLD.DAT", tree_.path() / "NEW.DAT").ok());
  EXPECT_TRUE(journal_.Finish({{"ended", "finished"}}).ok());
  EXPECT_EQ(recording_.log, (std::vector<std::string>{"rename OLD.DAT", "sync directory",
                                                      "write run.qmj", "fsync run.qmj"}));
  EXPECT_EQ(tree_.ReadFile("MSG1.DAT"), "0123456789 **** ** 0123456789");

  const JournalContents contents = ReadJournal(Journal());
  ASSERT_EQ(contents.replacements.size(), 2u);
  EXPECT_EQ(contents.replacements[0].original, "darn");
  EXPECT_EQ(WrittenBytes(contents.replacements[0]), "****");
  EXPECT_EQ(contents.replacements[1].original, "it");
  ASSERT_EQ(contents.files.size(), 1u);
  EXPECT_EQ(contents.files[0].size, 29u);
  EXPECT_TRUE(contents.has_tail);
}

// Over a drive that gathers writes, a line in order still meets the stars it covers on the
// host: the message file's gathered stars are handed down before the line is, and so before a
// rename. Else a stop just after the line would keep a mark over stars that never reached the
// file, and the next run in the same boot, which finds the host's cache whole, would not
// write them back.
TEST_F(JournalDriveTest, StarsGatheredBelowReachTheHostBeforeALineInOrder) {
  GatheringDrive gathered(recording_);
  JournalDrive journal(gathered, labels_);
  ASSERT_TRUE(journal.Start(journal_dir_.path() / "run.qmj", {{"run", "run"}}).ok());
  auto write = [&](int file, const std::string& bytes, uint64_t offset) {
    return journal.WriteAt(file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                           offset);
  };
  HostResult<int> msg = journal.Open(tree_.path() / "MSG1.DAT", kOpenReadWrite, 0);
  HostResult<int> marks = journal.Open(tree_.path() / "OLD.DAT", kOpenReadWrite, 0);
  ASSERT_TRUE(msg.ok() && marks.ok());
  labels_.Label("label");
  ASSERT_TRUE(write(msg.value, "****", 11).ok());
  labels_.Clear();
  recording_.log.clear();
  labels_.NextWriteInOrder();
  ASSERT_TRUE(write(marks.value, "1 12\r\n", 0).ok());
  EXPECT_EQ(tree_.ReadFile("MSG1.DAT"), "0123456789 **** it 0123456789");
  const auto at = [&](const std::string& entry) {
    return std::find(recording_.log.begin(), recording_.log.end(), entry) - recording_.log.begin();
  };
  EXPECT_LT(at("write MSG1.DAT"), at("write OLD.DAT"));

  labels_.Label("label");
  ASSERT_TRUE(write(msg.value, "**", 16).ok());
  labels_.Clear();
  recording_.log.clear();
  ASSERT_TRUE(journal.Rename(tree_.path() / "OLD.DAT", tree_.path() / "NEW.DAT").ok());
  EXPECT_LT(at("write MSG1.DAT"), at("rename OLD.DAT"));
  EXPECT_TRUE(journal.Close(msg.value).ok());
  EXPECT_TRUE(journal.Close(marks.value).ok());
  EXPECT_TRUE(journal.Finish({{"ended", "finished"}}).ok());
}

// Replacements made out of the order of their offsets and over each other (a block's passes
// find words in list order): a read sees each byte as the last write left it, and so does the
// host once the file is closed.
TEST_F(JournalDriveTest, HeldReplacementsReadBackAsTheLastWriteLeftThem) {
  ASSERT_TRUE(journal_.Start(journal_dir_.path() / "run.qmj", {{"run", "run"}}).ok());
  const int msg = OpenFile("MSG1.DAT");
  static const struct {
    uint64_t offset;
    const char* stars;
  } kWrites[] = {{20, "AAAA"}, {5, "BBBB"}, {22, "CC"}, {3, "DDDD"}, {25, "E"}, {21, "FF"}};
  std::string expected = tree_.ReadFile("MSG1.DAT");
  for (const auto& write : kWrites) {
    const std::string stars = write.stars;
    ASSERT_EQ(Replace(msg, stars, write.offset), stars.size());
    expected.replace(write.offset, stars.size(), stars);
    for (uint64_t at : {0, 4, 15, 19}) {
      std::string seen(10, '\0');
      ASSERT_EQ(journal_.ReadAt(msg, reinterpret_cast<uint8_t*>(seen.data()), 10, at).value, 10u);
      EXPECT_EQ(seen, expected.substr(at, 10)) << "after the write at " << write.offset;
    }
  }
  EXPECT_TRUE(journal_.Close(msg).ok());
  EXPECT_EQ(tree_.ReadFile("MSG1.DAT"), expected);
  EXPECT_TRUE(journal_.Finish({{"ended", "finished"}}).ok());
}

// A journal write or sync that fails keeps the stars it would cover off the file: the write
// transfers nothing (as on a full disk), or the call that would commit them fails.
TEST_F(JournalDriveTest, AFailedJournalWriteOrSyncKeepsTheStarsOffTheFile) {
  static const struct {
    const char* name;
    bool fail_write;
    bool flush_first;  // a flush whose caller does not look meets the failure first
  } kCases[] = {
      {"a journal write that takes nothing", true, false},
      {"a journal sync that fails", false, false},
      {"a journal write that takes nothing, met at a flush", true, true},
      {"a journal sync that fails, met at a flush", false, true},
  };
  for (const auto& row : kCases) {
    testing::TempDir journal_dir;
    PosixDrive host;
    RecordingDrive recording(host);
    RunLabels labels;
    JournalDrive journal(recording, labels);
    ASSERT_TRUE(journal.Start(journal_dir.path() / "run.qmj", {}).ok()) << row.name;
    (row.fail_write ? recording.fail_writes_to : recording.fail_syncs_of) = "run.qmj";
    HostResult<int> msg = journal.Open(tree_.path() / "MSG1.DAT", kOpenReadWrite, 0);
    ASSERT_TRUE(msg.ok());
    labels.Label("label");
    HostResult<size_t> written =
        journal.WriteAt(msg.value, reinterpret_cast<const uint8_t*>("****"), 4, 11);
    labels.Clear();
    EXPECT_EQ(written.value, 4u) << row.name;  // held until the close commits it
    if (row.flush_first) {
      EXPECT_FALSE(journal.Flush(msg.value).ok()) << row.name;
    }
    EXPECT_FALSE(journal.Close(msg.value).ok()) << row.name;
    EXPECT_EQ(tree_.ReadFile("MSG1.DAT"), "0123456789 darn it 0123456789") << row.name;
    // Every later replacement is refused too.
    msg = journal.Open(tree_.path() / "MSG1.DAT", kOpenReadWrite, 0);
    labels.Label("label");
    written = journal.WriteAt(msg.value, reinterpret_cast<const uint8_t*>("**"), 2, 16);
    labels.Clear();
    EXPECT_EQ(written.value, 0u) << row.name;
    (void)journal.Close(msg.value);
    EXPECT_EQ(tree_.ReadFile("MSG1.DAT"), "0123456789 darn it 0123456789") << row.name;
  }
}

// A run that hands no star down syncs nothing before its finish, which syncs the journal and
// its directory. The journal is locked while it is open.
TEST_F(JournalDriveTest, NothingIsSyncedBeforeThereIsAStarAndTheJournalIsLockedWhileOpen) {
  ASSERT_TRUE(journal_.Start(journal_dir_.path() / "run.qmj", {{"run", "run"}}).ok());
  PosixDrive other;
  HostResult<int> look = other.Open(journal_dir_.path() / "run.qmj", kOpenReadWrite, 0);
  ASSERT_TRUE(look.ok());
  EXPECT_EQ(other.LockExclusive(look.value).error, EWOULDBLOCK);
  const int marks = OpenFile("OLD.DAT");
  labels_.NextWriteInOrder();
  EXPECT_EQ(Write(marks, "1 12\r\n", 0), 6u);
  EXPECT_TRUE(journal_.Close(marks).ok());
  EXPECT_TRUE(journal_.Finish({{"ended", "finished"}}).ok());
  EXPECT_EQ(recording_.log,
            (std::vector<std::string>{"write run.qmj", "write OLD.DAT", "fsync OLD.DAT",
                                      "write run.qmj", "fsync run.qmj", "sync directory"}));
  EXPECT_TRUE(other.LockExclusive(look.value).ok());
  EXPECT_TRUE(other.Close(look.value).ok());
}

// A file moved by a rename with stars handed down since its last sync is synced first: its
// journal record names the path it leaves. A file without such stars is not.
TEST_F(JournalDriveTest, ARenamedFileWithUnsyncedStarsIsSyncedBeforeItMoves) {
  ASSERT_TRUE(journal_.Start(journal_dir_.path() / "run.qmj", {{"run", "run"}}).ok());
  const int msg = OpenFile("MSG1.DAT");
  const int other = OpenFile("OLD.DAT");
  EXPECT_EQ(Replace(msg, "****", 11), 4u);
  EXPECT_TRUE(journal_.Flush(msg).ok());
  recording_.log.clear();
  EXPECT_TRUE(journal_.Rename(tree_.path() / "OLD.DAT", tree_.path() / "NEW.DAT").ok());
  EXPECT_TRUE(journal_.Rename(tree_.path() / "MSG1.DAT", tree_.path() / "MSG2.DAT").ok());
  EXPECT_EQ(recording_.log,
            (std::vector<std::string>{"rename OLD.DAT", "sync directory", "fdatasync MSG1.DAT",
                                      "rename MSG1.DAT", "sync directory"}));
  EXPECT_TRUE(journal_.Close(msg).ok());
  EXPECT_TRUE(journal_.Close(other).ok());
  EXPECT_TRUE(journal_.Finish({{"ended", "finished"}}).ok());
}

TEST_F(JournalDriveTest, StartRefusesAJournalThatExistsAndLeavesNoneWhenItFails) {
  journal_dir_.WriteFile("run.qmj", "another run's");
  EXPECT_EQ(journal_.Start(journal_dir_.path() / "run.qmj", {}).error, EEXIST);
  EXPECT_EQ(Journal(), "another run's");
  recording_.fail_writes_to = "new.qmj";
  EXPECT_EQ(journal_.Start(journal_dir_.path() / "new.qmj", {}).error, ENOSPC);
  EXPECT_FALSE(fs::exists(journal_dir_.path() / "new.qmj"));
}

}  // namespace
}  // namespace qm::platform
