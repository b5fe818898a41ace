// The built program on generated BBS trees, run to its normal end: the message files byte for
// byte against the plain prediction, the high-water files, the log and the final screen.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "run_harness_test_util.h"

namespace qm::e2e {
namespace {

using testing::ExpectedScreen;
using tools::ConferenceKind;

// Reads a little-endian 16-bit value: bytes 2C 01 give 0x012C, which is 300. Each byte passes
// through uint8_t because char may be signed, and a byte such as 0xFF would otherwise widen to -1
// and set the high bits of the result. Both bytes must lie inside the string.
uint16_t Get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               (static_cast<uint8_t>(b[at + 1]) << 8));
}

// Offset of the first live public header with a subject and at least `text` bytes of text.
size_t FindPublicMessage(const std::string& file, size_t text) {
  // Messages lie end to end, so the next header starts after this header and the text whose length
  // stands at offset 290. The loop condition stops the walk before a header that the file does not
  // hold in full.
  for (size_t at = 0; at + tools::kHeaderBytes <= file.size();
       at += tools::kHeaderBytes + Get16(file, at + 290)) {
    // The explicit length 4 keeps the closing NUL in the marker. Built from the literal alone, the
    // string would end after three bytes and never equal the four bytes compared.
    bool live = file.compare(at, 4, std::string("\x1B\x1A\x1A\x00", 4)) == 0;
    uint16_t flags = Get16(file, at + 270);
    if (live && flags == 0 && Get16(file, at + 290) >= text) return at;
  }
  // No message qualified. The caller has to test for npos before it uses the result as an offset.
  return std::string::npos;
}

// The subject is a length byte at offset 178 followed by its characters from 179. For "Oh darn"
// the byte becomes 7 and bytes 179 to 185 are overwritten. As many bytes are replaced as are
// written, so the file keeps its size and later message offsets stay valid.
void SetSubject(std::string& file, size_t header, const std::string& subject) {
  file[header + 178] = static_cast<char>(subject.size());
  file.replace(header + 179, subject.size(), subject);
}

// The log section of one run: its header, the body and the totals.
void ExpectLogSection(const std::vector<std::string>& lines, size_t first,
                      const testing::RunPrediction& p) {
  // The three header lines are read by index below, so a shorter log has to end this helper here.
  ASSERT_GE(lines.size(), first + 3);
  EXPECT_EQ(lines[first], std::string(55, '='));
  // The date and time are checked by shape, since they depend on when the run happened. The
  // literal is split after \xE1 because the "e" of "eta" is a hex digit and would be read as part
  // of the escape.
  EXPECT_TRUE(std::regex_match(lines[first + 1],
                               std::regex("QUILLMARK, version 0\\.54\xE1"
                                          "eta, run on \\d\\d-\\d\\d-\\d\\d at \\d\\d:\\d\\d")))
      << lines[first + 1];
  EXPECT_EQ(lines[first + 2], "");
  std::vector<std::string> expected = p.log_body;
  // The blank line between body and totals is expected only when a word was replaced.
  if (p.words_replaced > 0) expected.push_back("");
  expected.push_back("Total messages checked:" + testing::TotalText(p.messages_checked));
  expected.push_back("  Total words replaced:" + testing::TotalText(p.words_replaced));
  // The comparison runs to the end of the log, so the section that starts at `first` must be the
  // last one. Extra lines after the totals fail the test too.
  std::vector<std::string> actual(lines.begin() + static_cast<long>(first + 3), lines.end());
  EXPECT_EQ(actual, expected);
}

// Every file of the tree is as predicted: message files censored, everything else as before.
void ExpectFiles(const Tree& tree, const std::map<std::string, std::string>& before,
                 const testing::RunPrediction& p) {
  // The marks, the old marks and the log are skipped because a run is expected to write them. The
  // marks are compared further down, and the callers check the log and the old marks.
  for (const auto& [name, bytes] : before) {
    if (name == tools::SampleBase::kMarks || name == tools::SampleBase::kOldMarks ||
        name == tools::SampleBase::kLogFile) {
      continue;
    }
    // The prediction needs to hold only the files that change. A name it lacks must keep the bytes
    // it had in `before`.
    auto predicted = p.files.find(name);
    const std::string& expected = predicted == p.files.end() ? bytes : predicted->second;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole message files.
    EXPECT_TRUE(tree.Read(name) == expected) << name << " differs";
  }
  EXPECT_EQ(testing::Lines(tree.Read(tools::SampleBase::kMarks)), p.marks_lines);
  EXPECT_FALSE(tree.Exists(tools::SampleBase::kErrorFile));
}

// Both runs use the same tree, so the second starts from the marks and the log that the first
// left. For each run the order matters: change the tree, take the snapshot, predict, run, compare.
TEST(CensorRun, FirstRunCensorsEveryTextAndTheSecondOnlyWhatIsNew) {
  Tree tree({.seed = 3, .message_bytes = 300 * 1024});
  const tools::SampleBase& base = tree.base();
  const auto before = tree.Snapshot();
  const testing::RunPrediction first = testing::PredictRun(base, {});
  // Guards against an empty success: with hardly any words to replace, a program that censors
  // nothing could pass.
  ASSERT_GT(first.words_replaced, 50);

  RunResult run1 = tree.Run();
  EXPECT_EQ(run1.status, 0);
  EXPECT_EQ(run1.errors, "");
  ExpectedScreen screen1;
  // Conference numbers start at 0, so the number of conferences is the highest number plus one.
  screen1.NormalEnd(base.max_conference_number + 1, first.messages_checked, first.words_replaced);
  EXPECT_EQ(run1.screen, screen1.Text());
  ExpectFiles(tree, before, first);
  const auto* excluded = base.Find(ConferenceKind::kExcluded);
  const auto* locked = base.Find(ConferenceKind::kLocked);
  EXPECT_TRUE(tree.Read(excluded->message_file) == before.at(excluded->message_file));
  EXPECT_TRUE(tree.Read(locked->message_file) == before.at(locked->message_file));
  // With no marks from an earlier run there is nothing to keep as old marks. After the second run
  // that file must hold `marks1`.
  EXPECT_FALSE(tree.Exists(tools::SampleBase::kOldMarks));
  const std::string log1 = tree.Read(tools::SampleBase::kLogFile);
  ExpectLogSection(testing::Lines(log1), 0, first);

  // Before the second run: the BBS locks conference 2, an old message of conference 1 is
  // edited (a word in its subject and its text), and conference 3 gets a new message.
  const std::string marks1 = tree.Read(tools::SampleBase::kMarks);
  tree.Write("WC/MSGLOCK/2.LCK", "");
  std::string conf1 = tree.Read("WC/MSGS/MSG1.DAT");
  // Asking for at least 20 bytes of text leaves room for the five bytes written at the start of
  // the text below.
  const size_t edited = FindPublicMessage(conf1, 20);
  ASSERT_NE(edited, std::string::npos);
  SetSubject(conf1, edited, "Oh darn");
  // The text starts 348 bytes after the start of the header. Five bytes replace five, so the
  // stored text length remains right.
  conf1.replace(edited + 348, 5, "HECK ");
  tree.Write("WC/MSGS/MSG1.DAT", conf1);
  std::string conf3 = tree.Read("WC/MSGS/MSG3.DAT");
  const size_t appended = conf3.size();
  const std::string new_text = "What the heck!\r";
  tools::SampleHeader header;
  // One above the mark of conference 3 makes this message count as new. With a number at or below
  // the mark, the second run would not be expected to check it.
  header.number = static_cast<uint16_t>(testing::ParseMarks(marks1).at(3) + 1);
  header.sender = "NEW CALLER";
  header.subject = "First post";
  header.text_length = static_cast<uint16_t>(new_text.size());
  conf3 += tools::EncodeHeader(header) + new_text;
  tree.Write("WC/MSGS/MSG3.DAT", conf3);

  // Taken after the edits, so the changed subject, the new message and the lock file count as the
  // state the second run starts from.
  const auto before2 = tree.Snapshot();
  const testing::RunPrediction second = testing::PredictRun(base, testing::ParseMarks(marks1));
  RunResult run2 = tree.Run();
  EXPECT_EQ(run2.status, 0);
  ExpectedScreen screen2;
  screen2.NormalEnd(base.max_conference_number + 1, second.messages_checked, second.words_replaced);
  EXPECT_EQ(run2.screen, screen2.Text());
  ExpectFiles(tree, before2, second);
  EXPECT_TRUE(tree.Read(tools::SampleBase::kOldMarks) == marks1);

  // The same facts, spelled out: the mark of the locked conference carried over, the old
  // message's subject censored and its text left alone, the new message censored.
  EXPECT_EQ(testing::ParseMarks(tree.Read(tools::SampleBase::kMarks)).at(2),
            testing::ParseMarks(marks1).at(2));
  conf1 = tree.Read("WC/MSGS/MSG1.DAT");
  EXPECT_EQ(conf1.substr(edited + 179, 7), "Oh ****");
  EXPECT_EQ(conf1.substr(edited + 348, 5), "HECK ");
  // The new message was appended last, so the rest of the file from its text on is exactly that
  // text.
  EXPECT_EQ(tree.Read("WC/MSGS/MSG3.DAT").substr(appended + 348), "What the ****!\r");
  EXPECT_EQ(second.messages_checked, 1);

  const std::string log2 = tree.Read(tools::SampleBase::kLogFile);
  // The second run must append to the log. Only if the old log is an unchanged prefix does its
  // line count give the index where the new section starts.
  ASSERT_EQ(log2.compare(0, log1.size(), log1), 0) << "the first run's log lines changed";
  ExpectLogSection(testing::Lines(log2), testing::Lines(log1).size(), second);
}

// Each row gets a fresh tree, changes it before the snapshot and the prediction, and must still
// reach a normal end with nothing on standard error.
TEST(CensorRun, VariantsOfTheTreeAndTheHost) {
  static const struct {
    const char* name;
    std::function<void(Tree&)> change;
    int conferences_walked;  // -1: all
    bool log;
  } kCases[] = {
      {"DOS 2.11, no sharing mode", [](Tree& t) { t.env()["QUILLMARK_DOS_VERSION"] = "2.11"; }, -1,
       true},
      {"MAKEWILD.DAT found on the DOS path, no WCHOME",
       [](Tree& t) {
         t.env()["WCHOME"] = "";
         t.env()["QUILLMARK_PATH"] = "C:\\UTIL;C:\\WC";
       },
       -1, true},
      {"WCHOME without the file: the DOS path decides",
       [](Tree& t) {
         t.env()["WCHOME"] = "C:\\QM";
         t.env()["QUILLMARK_PATH"] = "C:\\WC";
       },
       -1, true},
      {"CONFDESC.DAT ends inside the record of conference 3",
       [](Tree& t) {
         std::string confdesc = t.Read(tools::SampleBase::kConfdesc);
         // Records 0, 1 and 2 stay whole and 100 bytes of record 3 remain, so the walk is expected
         // to cover three conferences.
         confdesc.resize(static_cast<size_t>(t.base().record_length) * 3 + 100);
         t.Write(tools::SampleBase::kConfdesc, confdesc);
       },
       3, true},
      {"no LOGFILE= line",
       [](Tree& t) {
         t.Write(tools::SampleBase::kConfigFile,
                 "DATAPATH=C:\\QM\\DATA\r\nWORDFILE=WORDS.TXT\r\nEXCLUDE=6\r\n");
       },
       -1, false},
  };
  for (const auto& row : kCases) {
    Tree tree({.seed = 11, .message_bytes = 80 * 1024});
    row.change(tree);
    tools::SampleBase walked = tree.base();
    // Shortens a copy of the base, so the prediction covers just the conferences that the cut file
    // still describes, while the tree itself keeps its full list.
    if (row.conferences_walked >= 0) walked.conferences.resize(row.conferences_walked);
    const auto before = tree.Snapshot();
    const testing::RunPrediction p = testing::PredictRun(walked, {});

    RunResult run = tree.Run();
    EXPECT_EQ(run.status, 0) << row.name;
    EXPECT_EQ(run.errors, "") << row.name;
    ExpectedScreen screen;
    screen.NormalEnd(
        row.conferences_walked >= 0 ? row.conferences_walked : walked.max_conference_number + 1,
        p.messages_checked, p.words_replaced);
    EXPECT_EQ(run.screen, screen.Text()) << row.name;
    // The helpers below do not know the row, so the trace adds its name to their failures.
    SCOPED_TRACE(row.name);
    ExpectFiles(tree, before, p);
    if (row.log) {
      ExpectLogSection(testing::Lines(tree.Read(tools::SampleBase::kLogFile)), 0, p);
    } else {
      EXPECT_FALSE(tree.Exists(tools::SampleBase::kLogFile));
    }
  }
}

// Message files on a drive of their own, as CONFDESC.DAT often names them (D:\MSGS\): with
// only C: mapped every message file looks missing and nothing is checked or changed; with both
// drives mapped the run censors them as predicted.
TEST(CensorRun, MessagesOnASecondDriveAreCensoredOnlyWhenThatDriveIsMapped) {
  // Declared before the tree and therefore destroyed after it, so the directory behind drive D
  // outlives the tree that uses it.
  testing::TempDir msgs;
  Tree tree({.seed = 5,
             .message_bytes = 128 * 1024,
             .messages_drive = 'D',
             .messages_root = msgs.path()});
  const tools::SampleBase& base = tree.base();
  const testing::RunPrediction p = testing::PredictRun(base, {});
  ASSERT_GT(p.words_replaced, 0);
  // These files are keyed by absolute host path, since they lie in a directory of their own, and
  // are read directly from the host.
  std::map<std::string, std::string> before;
  for (const auto& c : base.conferences) {
    if (c.message_file.empty() || !fs::exists(c.message_file)) continue;
    ASSERT_TRUE(fs::path(c.message_file).is_absolute()) << c.message_file;
    before[c.message_file] = testing::ReadHostFile(c.message_file);
  }
  ASSERT_FALSE(before.empty());

  RunResult c_only = tree.Run();
  EXPECT_EQ(c_only.status, 0);
  // The space after the 0 marks the end of the number, so the match needs a total of exactly zero.
  EXPECT_NE(c_only.screen.find("Total messages checked: 0 "), std::string::npos) << c_only.screen;
  // The run passes those conferences over as the DOS program does; the host tells why, once.
  std::vector<const tools::SampleConference*> walked;
  // Locked conferences and those whose file is missing stay in this list, because the expected
  // warning counts them. Only excluded and unnamed ones are left out.
  for (const auto& c : base.conferences) {
    if (c.kind != ConferenceKind::kExcluded && c.kind != ConferenceKind::kUnnamed) {
      walked.push_back(&c);
    }
  }
  // The warning names the first conference and counts the rest: three in the list give "(and 2
  // more conferences)". More than two are needed for that plural wording to hold.
  ASSERT_GT(walked.size(), 2u);
  EXPECT_EQ(c_only.errors, "quillmark: warning: conference " + std::to_string(walked[0]->number) +
                               " \"" + walked[0]->name + "\" (and " +
                               std::to_string(walked.size() - 1) +
                               " more conferences): D:\\MSGS\\ is on drive D:, which "
                               "QUILLMARK_DRIVES does not map; its messages are passed over "
                               "(add D=DIRECTORY to QUILLMARK_DRIVES)\n"
                               "quillmark: warning: the conference walk: checked no message "
                               "file: every conference was excluded, locked or without a message "
                               "file (check CONFDESC.DAT's message paths, EXCLUDE= and "
                               "QUILLMARK_DRIVES)\n");
  for (const auto& [name, bytes] : before) {
    EXPECT_TRUE(testing::ReadHostFile(name) == bytes) << name << " changed";
  }

  // The first run may have left marks, while `p` was predicted from none. Removing both files lets
  // the second run start as the prediction assumes.
  tree.Remove(tools::SampleBase::kMarks);
  tree.Remove(tools::SampleBase::kOldMarks);
  tree.env()["QUILLMARK_DRIVES"] = "C=" + tree.root().string() + ";D=" + msgs.path().string();
  RunResult both = tree.Run();
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(both.errors, "");
  EXPECT_NE(
      both.screen.find("Total messages checked:" + testing::TotalText(p.messages_checked) + " "),
      std::string::npos)
      << both.screen;
  for (const auto& [name, bytes] : before) {
    // The locked and the excluded conference keep their bytes.
    auto predicted = p.files.find(name);
    const std::string& expected = predicted == p.files.end() ? bytes : predicted->second;
    EXPECT_TRUE(testing::ReadHostFile(name) == expected) << name << " not as predicted";
  }
}

}  // namespace
}  // namespace qm::e2e
