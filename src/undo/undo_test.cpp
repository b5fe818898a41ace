#include "undo/undo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "censor/message_scan.h"
#include "censor/replacement_label.h"
#include "faulty_drive_test_util.h"
#include "pc_test_util.h"
#include "platform/drive/journal_format.h"
#include "platform/drive/posix_drive.h"
#include "platform/host/journal_settle.h"
#include "platform/host/run_journal.h"
#include "platform/host/run_lock.h"
#include "sample_base.h"
#include "undo/journal_command.h"
#include "undo/journal_report.h"
#include "undo/journal_runs.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using platform::EncodeRecord;
using platform::RecordType;

// A message file of three messages in conference 4 and the journal of a run that starred five
// words in it: each star's place, its word and its field, written as a run writes them.
struct Star {
  int message;  // 0-based index into kMessages
  bool subject;
  size_t at;  // within the field
  size_t length;
  int word;  // place in the list
};

struct Message {
  uint16_t number;
  const char* subject;
  const char* text;
};

constexpr Message kMessages[] = {
    {7, "darn it all", "What the heck, darn.\r"},
    {8, "plain", "Heck is a word; so is DARN and darn.\r"},
    {9, "fine", "nothing here\r"},
};
const std::vector<std::string> kWords = {"DARN", "HECK"};
const std::vector<Star> kStars = {
    {0, true, 0, 4, 1},  {0, false, 9, 4, 2},  {0, false, 15, 4, 1},
    {1, false, 0, 4, 2}, {1, false, 31, 4, 1},
};

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    original_.clear();
    header_offsets_.clear();
    for (const Message& m : kMessages) {
      tools::SampleHeader header;
      header.number = m.number;
      header.subject = m.subject;
      header.text_length = static_cast<uint16_t>(std::string(m.text).size());
      header_offsets_.push_back(original_.size());
      original_ += tools::EncodeHeader(header) + m.text;
    }
    dir_.WriteFile("MSGS/MSG4.DAT", original_);
    starred_ = original_;
    for (const Star& s : kStars) {
      const size_t at = Offset(s);
      starred_.replace(at, s.length, std::string(s.length, '*'));
    }
    dir_.WriteFile("MSGS/MSG4.DAT", starred_);
    WriteJournal("20261230-010203", Journal());
  }

  size_t Offset(const Star& s) const {
    return header_offsets_[s.message] + (s.subject ? kSubjectPosition : kHeaderBlockSize) + s.at;
  }
  fs::path MessageFile() const { return dir_.path() / "MSGS/MSG4.DAT"; }
  fs::path JournalDir() const { return dir_.path() / "journal"; }
  fs::path JournalPath(const std::string& id) const { return JournalDir() / (id + ".qmj"); }

  // The journal's bytes: head, words, the file, a replacement per star.
  std::string Journal() const {
    struct stat st {};
    EXPECT_EQ(stat(MessageFile().c_str(), &st), 0);
    std::string bytes(platform::kJournalMagic);
    platform::JournalFacts head = {{"start", "2026-12-30 01:02:03"}};
    if (!boot_.empty()) head.emplace_back(platform::kBootFact, boot_);
    bytes += EncodeRecord(RecordType::kHead, platform::EncodeFacts(head));
    for (size_t i = 0; i < kWords.size(); ++i) {
      bytes += EncodeRecord(RecordType::kWord, platform::EncodeWord({i + 1, kWords[i]}));
    }
    bytes += EncodeRecord(RecordType::kFile,
                          platform::EncodeFile({1, MessageFile().string(), st.st_dev, st.st_ino,
                                                original_.size(), "C:\\MSGS\\MSG4.DAT"}));
    bytes += EncodeRecord(RecordType::kWritten, platform::EncodeWritten("*"));
    for (const Star& s : kStars) {
      ReplacementLabel label{4, kMessages[s.message].number,
                             static_cast<uint32_t>(header_offsets_[s.message]), s.subject, s.word};
      bytes +=
          EncodeRecord(RecordType::kReplacement,
                       platform::EncodeReplacement({1, Offset(s), EncodeLabel(label),
                                                    original_.substr(Offset(s), s.length), "", 0}));
    }
    bytes += EncodeRecord(RecordType::kTail, platform::EncodeFacts({{"ended", "normally"}}));
    return bytes;
  }
  void WriteJournal(const std::string& id, const std::string& bytes) const {
    dir_.WriteFile("journal/" + id + ".qmj", bytes);
  }

  std::vector<JournalRun> Runs() {
    std::vector<JournalRun> runs;
    for (const fs::path& path : platform::ListJournals(JournalDir())) {
      auto run = ReadJournalRun(drive_, path);
      EXPECT_TRUE(run.ok()) << path;
      runs.push_back(std::move(run.value));
    }
    return runs;
  }

  UndoTotals UndoAll(const UndoRequest& request = {}) {
    std::vector<JournalRun> runs = Runs();
    lines_.clear();
    return Undo(drive_, runs, request, lines_);
  }

  // The file with the stars of `restored` (indexes into kStars) put back.
  std::string With(const std::set<size_t>& restored) const {
    std::string bytes = starred_;
    for (size_t i : restored) {
      const size_t at = Offset(kStars[i]);
      bytes.replace(at, kStars[i].length, original_.substr(at, kStars[i].length));
    }
    return bytes;
  }

  std::string Lines() const {
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
  }

  testing::TempDir dir_;
  platform::PosixDrive drive_;
  std::string boot_;  // the boot the journal's head names; none when empty
  std::string original_;
  std::string starred_;
  std::vector<size_t> header_offsets_;
  std::vector<std::string> lines_;
};

TEST_F(UndoTest, RestoresEveryStarAndASecondUndoFindsNothingToDo) {
  UndoTotals first = UndoAll();
  EXPECT_EQ(dir_.ReadFile("MSGS/MSG4.DAT"), original_);
  EXPECT_EQ(first.restored, kStars.size());
  EXPECT_EQ(first.messages, 2u);
  EXPECT_EQ(first.left + first.damaged, 0u);
  EXPECT_NE(Lines().find("restored 3 words in conference 4, message 7"), std::string::npos)
      << Lines();
  EXPECT_NE(Lines().find("restored 2 words in conference 4, message 8"), std::string::npos);

  // The words come back, a node writes stars of its own there: the journal says it is done.
  dir_.WriteFile("MSGS/MSG4.DAT", starred_);
  UndoTotals second = UndoAll();
  EXPECT_EQ(second.restored + second.already + second.left, 0u) << Lines();
  EXPECT_EQ(dir_.ReadFile("MSGS/MSG4.DAT"), starred_);
  EXPECT_NE(RunLine(Runs()[0]).find("undone all"), std::string::npos) << RunLine(Runs()[0]);
}

// A star a power loss took (its bytes the original again) counts as back and is recorded
// undone, so that a settle after a restart does not write it again; the stars not undone it
// leaves as they stand.
TEST_F(UndoTest, AnOriginalAlreadyBackIsRecordedUndoneAndASettleLeavesIt) {
  boot_ = "the boot of the run";
  WriteJournal("20261230-010203", Journal());
  dir_.WriteFile("MSGS/MSG4.DAT", With({0}));
  UndoRequest request;
  request.words = {"darn"};
  const UndoTotals totals = UndoAll(request);
  EXPECT_EQ(totals.already, 1u);
  EXPECT_EQ(totals.restored, 2u);
  EXPECT_EQ(dir_.ReadFile("MSGS/MSG4.DAT"), With({0, 2, 4}));
  platform::SettleCounts counts;
  EXPECT_EQ(platform::SettleJournals(drive_, JournalDir(), "a later boot", "", counts), "");
  EXPECT_EQ(counts.redone, 0u);
  EXPECT_EQ(counts.left, 0u);
  EXPECT_EQ(dir_.ReadFile("MSGS/MSG4.DAT"), With({0, 2, 4}));
}

TEST_F(UndoTest, DryRunTellsTheSameAndChangesNothing) {
  const std::string journal = dir_.ReadFile("journal/20261230-010203.qmj");
  UndoRequest request;
  request.dry_run = true;
  UndoTotals totals = UndoAll(request);
  EXPECT_EQ(totals.restored, kStars.size());
  EXPECT_NE(Lines().find("would restore 3 words in conference 4, message 7"), std::string::npos)
      << Lines();
  EXPECT_EQ(dir_.ReadFile("MSGS/MSG4.DAT"), starred_);
  EXPECT_EQ(dir_.ReadFile("journal/20261230-010203.qmj"), journal);
}

// What a node, a packer or an editor may have done to the file since the run: the stars it
// touched stay as they are and are named with the reason; the others come back.
TEST_F(UndoTest, LeavesWhatChangedSinceAndNamesWhy) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    std::set<size_t> restored;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a starred byte written over",
       [&](std::string& f) { f[Offset(kStars[1]) + 2] = 'x'; },
       {0, 2, 3, 4},
       "changed since the run: '**x*' stands there"},
      {"another message number at the header's place",
       [&](std::string& f) { f[header_offsets_[1] + 4] = 99; },
       {0, 1, 2},
       "is message 99 now"},
      {"no header there any more",
       [&](std::string& f) { f[header_offsets_[0]] = 'Q'; },
       {3, 4},
       "no message header at 0 any more"},
      {"a shorter text",
       [&](std::string& f) { f[header_offsets_[1] + 290] = 20; },
       {0, 1, 2, 3},
       "the bytes lie outside the message's text now"},
  };
  for (const Case& c : cases) {
    SetUp();
    std::string file = starred_;
    c.change(file);
    dir_.WriteFile("MSGS/MSG4.DAT", file);
    std::string expected = file;
    for (size_t i : c.restored) {
      const size_t at = Offset(kStars[i]);
      expected.replace(at, kStars[i].length, original_.substr(at, kStars[i].length));
    }
    UndoTotals totals = UndoAll();
    EXPECT_EQ(dir_.ReadFile("MSGS/MSG4.DAT"), expected) << c.name;
    EXPECT_EQ(totals.restored, c.restored.size()) << c.name;
    EXPECT_EQ(totals.left, kStars.size() - c.restored.size()) << c.name;
    EXPECT_NE(Lines().find(c.reason), std::string::npos) << c.name << "\n" << Lines();
  }
}

TEST_F(UndoTest, AnotherFileAtThePathIsLeftWhole) {
  // A packer's new file in its place: the same bytes in another inode.
  dir_.WriteFile("MSGS/MSG4.NEW", starred_);
  fs::rename(dir_.path() / "MSGS/MSG4.NEW", MessageFile());
  UndoTotals totals = UndoAll();
  EXPECT_EQ(totals.left, kStars.size());
  EXPECT_EQ(dir_.ReadFile("MSGS/MSG4.DAT"), starred_);
  EXPECT_NE(Lines().find("is another file now"), std::string::npos) << Lines();
}

TEST_F(UndoTest, WordsAndConferencesChooseWhatComesBack) {
  struct Case {
    std::vector<std::string> words;
    std::vector<int32_t> conferences;
    std::set<size_t> restored;
  };
  const Case cases[] = {
      {{"heck"}, {}, {1, 3}}, {{"Darn"}, {}, {0, 2, 4}},  {{"darn", "HECK"}, {}, {0, 1, 2, 3, 4}},
      {{"damn"}, {}, {}},     {{}, {4}, {0, 1, 2, 3, 4}}, {{"heck"}, {5}, {}},
  };
  for (const Case& c : cases) {
    SetUp();
    UndoRequest request;
    request.words = c.words;
    request.conferences = c.conferences;
    UndoAll(request);
    EXPECT_EQ(dir_.ReadFile("MSGS/MSG4.DAT"), With(c.restored))
        << ::testing::PrintToString(c.words) << ::testing::PrintToString(c.conferences);
  }
}

// A torn tail or a flipped byte costs the records it touches: every intact replacement comes
// back, the damage is named, and what the undo recorded after the damage is read again.
TEST_F(UndoTest, DamagedJournalRestoresEveryIntactRecord) {
  const std::string journal = Journal();
  const platform::JournalContents read = platform::ReadJournal(journal);
  ASSERT_EQ(read.replacements.size(), kStars.size());
  const size_t third = read.replacements[2].record_offset;
  const size_t last = read.replacements[4].record_offset;
  struct Case {
    const char* name;
    std::string bytes;
    std::set<size_t> restored;
    const char* named;
  };
  std::string flipped = journal;
  flipped[third + 9] ^= 0x20;
  const std::string torn = journal.substr(0, last + 5);
  const Case cases[] = {
      {"a flipped byte", flipped, {0, 1, 3, 4}, "a damaged record"},
      {"a torn tail", torn, {0, 1, 2, 3}, "a torn tail"},
  };
  for (const Case& c : cases) {
    SetUp();
    WriteJournal("20261230-010203", c.bytes);
    UndoTotals totals = UndoAll();
    EXPECT_EQ(dir_.ReadFile("MSGS/MSG4.DAT"), With(c.restored)) << c.name;
    EXPECT_EQ(totals.damaged, 1u) << c.name;
    EXPECT_NE(Lines().find(c.named), std::string::npos) << c.name << "\n" << Lines();
    UndoTotals again = UndoAll();
    EXPECT_EQ(again.restored + again.already, 0u) << c.name << "\n" << Lines();
    EXPECT_EQ(again.damaged, 1u) << c.name;
  }
}

// A sync that fails: what the undo put back is not recorded as restored before it is durable,
// and the undo says it failed; the next undo finds the words back and records them.
TEST_F(UndoTest, NothingIsRecordedRestoredThatMayNotBeDurable) {
  const struct {
    const char* name;
    const char* file;  // the sync that fails: of the message file or of the journal
    const char* line;
  } kCases[] = {
      {"the message file's sync", "MSG4.DAT", "unrecorded: the host could not sync"},
      {"the journal's sync", ".qmj", "could not keep its record of what was restored"},
  };
  for (const auto& row : kCases) {
    SetUp();
    const std::string journal = dir_.ReadFile("journal/20261230-010203.qmj");
    platform::FaultyDrive faulty(drive_);
    faulty.faults().Inject({.op = platform::kHostSync, .name_contains = row.file});
    std::vector<JournalRun> runs = Runs();
    lines_.clear();
    const UndoTotals totals = Undo(faulty, runs, {}, lines_);
    EXPECT_TRUE(totals.failed) << row.name;
    EXPECT_NE(Lines().find(row.line), std::string::npos) << row.name << "\n" << Lines();
    EXPECT_EQ(RunLine(Runs()[0]).find("undone no") != std::string::npos,
              std::string(row.file) == "MSG4.DAT")
        << row.name << ": " << RunLine(Runs()[0]);

    const UndoTotals again = UndoAll();
    EXPECT_FALSE(again.failed) << row.name;
    EXPECT_EQ(dir_.ReadFile("MSGS/MSG4.DAT"), original_) << row.name;
    EXPECT_NE(RunLine(Runs()[0]).find("undone all"), std::string::npos) << row.name;
  }
}

// The command line: turned away while a run holds the files' directories, usage errors
// before anything is read, a run chosen by its id and a word, what list and show print.
TEST_F(UndoTest, CommandChoosesRunsAndTurnsAwayWhileARunHoldsTheFiles) {
  const std::string directory = JournalDir().string();
  const char* journal_dir = directory.c_str();
  auto getenv = [&](const char* name) -> const char* {
    return std::string(name) == "QUILLMARK_JOURNAL" ? journal_dir : nullptr;
  };
  auto command = [&](std::vector<std::string> args, std::string& out) {
    std::string errors;
    const int status = RunJournalCommand(args, getenv, dir_.path(), drive_, out, errors);
    out += errors;
    return status;
  };
  std::string out;
  {
    platform::RunLock run;
    std::string busy;
    std::vector<std::string> warnings;
    ASSERT_TRUE(run.Acquire({{'C', dir_.path()}}, busy, warnings));
    EXPECT_EQ(command({"undo", "--last"}, out), kJournalBusyStatus) << out;
    EXPECT_NE(out.find("another run is using C=" + (dir_.path() / "MSGS").string()),
              std::string::npos)
        << out;
    EXPECT_EQ(dir_.ReadFile("MSGS/MSG4.DAT"), starred_);
  }
  const struct {
    std::vector<std::string> args;
    int status;
  } kUsage[] = {
      {{"undo", "--last", "--all"}, kJournalUsageStatus},
      {{"undo", "--conference", "x"}, kJournalUsageStatus},
      {{"undo", "--word"}, kJournalUsageStatus},
      {{"undo", "--bogus"}, kJournalUsageStatus},
      {{"journal"}, kJournalUsageStatus},
      {{"journal", "show"}, kJournalUsageStatus},
      {{"undo", "19990101-000000"}, kJournalLeftStatus},
  };
  for (const auto& row : kUsage) {
    out.clear();
    EXPECT_EQ(command(row.args, out), row.status) << ::testing::PrintToString(row.args) << out;
  }
  EXPECT_EQ(dir_.ReadFile("MSGS/MSG4.DAT"), starred_);

  out.clear();
  EXPECT_EQ(command({"journal", "show", "20261230-010203"}, out), 0);
  EXPECT_NE(out.find("conference 4  message 8  text  offset " + std::to_string(Offset(kStars[4])) +
                     "  word 1 'DARN' as 'darn'"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("so is DARN and [darn]."), std::string::npos) << out;

  out.clear();
  EXPECT_EQ(command({"undo", "20261230-010203", "--word", "heck"}, out), 0) << out;
  EXPECT_EQ(dir_.ReadFile("MSGS/MSG4.DAT"), With({1, 3}));
  out.clear();
  EXPECT_EQ(command({"journal", "list"}, out), 0);
  EXPECT_NE(out.find("20261230-010203  2026-12-30 01:02:03  normally  conferences 1  messages 2  "
                     "words 5  undone 2 of 5"),
            std::string::npos)
      << out;
}

// A look at a journal's ends (what the launcher reads after every run) sees the head, the
// words and the tail the whole journal holds, however small the stretches it reads; the tail
// also behind the marks an undo appended, and none where the journal was torn.
TEST_F(UndoTest, TheEndsOfAJournalHoldItsHeadWordsAndTail) {
  const std::string journal = Journal();
  std::string undone = journal;
  for (uint64_t i = 0; i < 40; ++i) {
    undone += EncodeRecord(RecordType::kUndone, platform::EncodeUndone(i));
  }
  const size_t tail = platform::ReadJournal(journal).replacements.back().record_offset;
  const struct {
    const char* name;
    std::string bytes;
    bool has_tail;
  } cases[] = {
      {"a whole journal", journal, true},
      {"marks of an undo after the tail", undone, true},
      {"a torn tail", journal.substr(0, tail + 5), false},
  };
  for (const auto& c : cases) {
    WriteJournal("20261230-010203", c.bytes);
    const fs::path path = JournalPath("20261230-010203");
    for (const size_t window : {size_t{16}, size_t{64}, size_t{1} << 20}) {
      auto ends = ReadJournalEnds(drive_, path, window, window);
      ASSERT_TRUE(ends.ok()) << c.name;
      const platform::JournalContents& got = ends.value.contents;
      EXPECT_EQ(got.has_tail, c.has_tail) << c.name << " " << window;
      EXPECT_EQ(ends.value.Fact("ended", true), c.has_tail ? "normally" : "") << c.name;
      EXPECT_EQ(ends.value.Fact("start"), "2026-12-30 01:02:03") << c.name << " " << window;
      ASSERT_EQ(got.words.size(), kWords.size()) << c.name << " " << window;
      for (size_t i = 0; i < kWords.size(); ++i) EXPECT_EQ(got.words[i].text, kWords[i]);
      EXPECT_TRUE(got.replacements.empty() && got.files.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace qm
