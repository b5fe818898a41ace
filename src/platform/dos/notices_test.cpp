/*
 * Pins the warnings and failure facts that Notices tells, word for word. The warning tests feed an
 * emulated PC's notices by hand and compare the whole list, so texts, order and the counting of
 * repeats are checked together. The failure tests go through real DOS calls: a call leaves its
 * trace, FailurePathBegan keeps that trace with the conference in hand, and FailureFacts words it,
 * so the steps must come in that order. The last test leaves the PC out and stacks a tracing drive
 * on a refusing one to look at the trace itself.
 */
#include "platform/dos/notices.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "pc_test_util.h"
#include "platform/drive/posix_drive.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// A warning is put together as a place, an optional bracket with line and count, then one of the
// texts below, which is why those begin with a colon.
const std::string kWords = "the word file C:\\QM\\WORDS.TXT";
const std::string kUtf8 =
    ": holds UTF-8 text: message texts are code page 437, so those words never match; convert "
    "the file (iconv -f UTF-8 -t CP437)";
const std::string kControl =
    ": holds a tab or control byte in a word: a word is its whole line, that byte included, so "
    "it matches only where a message has the same byte; remove it";
// The expected text goes without a line number, unlike the other two causes, because a mark counts
// as one only at the start of the file.
const std::string kMark =
    ": starts with a UTF-8 byte-order mark, which becomes part of its first word, so that word "
    "never matches; save the file without it, in code page 437";

TEST(NoticesTest, AWordFileForAnotherCharacterSetIsWarnedOfOncePerCause) {
  // Literals such as the mark before DARN are split because a hex escape takes in every hex digit
  // that follows, and D and A would be read as part of it.
  static const struct {
    const char* name;
    // Only well-formed sequences count as UTF-8: C3h at the end of a line or before "(" lacks its
    // continuation byte, F5h can start none, and a lone 82h is plain code page 437.
    Lines lines;
    Lines warnings;
  } kCases[] = {
      {"code page 437 words, accented ones included",
       {"DARN", "caf\x82", "na\x8Bve", " HECK "},
       {}},
      {"a byte-order mark at the start; further on it is UTF-8 text",
       {"\xEF\xBB\xBF"
        "DARN",
        "\xEF\xBB\xBF"
        "HECK"},
       {kWords + kMark, kWords + " (line 2)" + kUtf8}},
      {"UTF-8 on two lines",
       {"DARN", "caf\xC3\xA9", "HECK",
        "\xE2\x82\xAC"
        "uro"},
       {kWords + " (line 2, and 1 more line)" + kUtf8}},
      {"a byte-order mark followed by UTF-8",
       {"\xEF\xBB\xBF"
        "caf\xC3\xA9"},
       {kWords + kMark, kWords + " (line 1)" + kUtf8}},
      {"a broken sequence is no UTF-8", {"caf\xC3", "\xC3(", "\xF5\x80\x80\x80"}, {}},
      {"a tab and a control byte",
       {"DARN\tHECK", "RATS", "GOSH\x01"},
       {kWords + " (line 1, a tab, and 1 more line)" + kControl}},
      {"a control byte first",
       {"\x7F"
        "DARN"},
       {kWords + " (line 1, control byte 7Fh)" + kControl}},
  };
  for (const auto& row : kCases) {
    // Causes and counts stay with the Notices, so each row needs its own PC or it would inherit
    // the warnings of the row before.
    testing::TestPc pc;
    Notices& notices = pc.machine().notices;
    int32_t number = 0;
    for (const std::string& line : row.lines) {
      notices.WordFileLine("C:\\QM\\WORDS.TXT", ++number, line);
    }
    EXPECT_EQ(notices.Warnings(), row.warnings) << row.name;
  }
}

TEST(NoticesTest, AMessagePathTheHostCannotReachIsWarnedOfOncePerDriveOrDirectory) {
  testing::TestPcOptions options;
  // E: is mapped, so conference 7 in its root brings no warning, while D: and X: stay unmapped.
  options.extra_drives = {{'E', "e"}};
  testing::TestPc pc(options);
  pc.dir().MakeDir("WC/MSGS");
  // A plain file in the place of a directory must be reported like a missing one; a check for mere
  // existence would let conference 5 pass.
  pc.dir().WriteFile("WC/FILE", "");
  Notices& notices = pc.machine().notices;
  notices.ConferenceMet(0, "Mail", "C:\\WC\\MSGS\\MSG0.DAT");  // exists
  notices.ConferenceMet(1, "Main", "D:\\MSGS\\MSG1.DAT");
  // An unmapped drive is one cause whatever the directory or the case of its letter, so this adds
  // to conference 1's count and the text keeps D:\MSGS\.
  notices.ConferenceMet(2, "Chat", "d:MSG2.DAT");
  notices.ConferenceMet(3, "Files", "C:\\WC\\NOPE\\MSG3.DAT");
  notices.ConferenceMet(4, "Games", "c:\\wc\\nope\\MSG4.DAT");  // the same directory
  notices.ConferenceMet(5, "Help", "C:\\WC\\FILE\\MSG5.DAT");   // a file on the way
  notices.ConferenceMet(6, "Local", "MSG6.DAT");                // the current directory
  notices.ConferenceMet(7, "Other", "E:\\MSG7.DAT");
  notices.ConferenceMet(8, "Another", "X:\\MSGS\\MSG8.DAT");
  const std::string root = pc.c_root().string();
  const std::string unmapped =
      ", which QUILLMARK_DRIVES does not map; its messages are passed over (add ";
  const std::string missing =
      "); its messages are passed over (correct the message path or QUILLMARK_DRIVES)";
  // Nine conferences give four warnings, in the order the causes were first met: 2 is folded into
  // 1, 4 into 3, and 0, 6 and 7 have nothing to tell.
  EXPECT_EQ(notices.Warnings(),
            (Lines{"conference 1 \"Main\" (and 1 more conference): D:\\MSGS\\ is on drive D:" +
                       unmapped + "D=DIRECTORY to QUILLMARK_DRIVES)",
                   "conference 3 \"Files\" (and 1 more conference): C:\\WC\\NOPE\\ does not "
                   "exist on the host (" +
                       root + "/WC has no directory NOPE" + missing,
                   "conference 5 \"Help\": C:\\WC\\FILE\\ does not exist on the host (" + root +
                       "/WC has no directory FILE" + missing,
                   "conference 8 \"Another\": X:\\MSGS\\ is on drive X:" + unmapped +
                       "X=DIRECTORY to QUILLMARK_DRIVES)"}));
}

TEST(NoticesTest, AMessageFileThatEndsInsideItsLastMessageIsWarnedOf) {
  testing::TestPc pc;
  pc.dir().WriteFile("MSG1.DAT", std::string(1000, 'm'));
  Notices& notices = pc.machine().notices;
  notices.MessageFileWalked(2000, 4);  // no conference in hand: nothing is known of the file
  notices.ConferenceMet(1, "Main", "C:\\MSG1.DAT");
  notices.MessageFileWalked(1000, 4);  // ends where its last message does
  EXPECT_EQ(notices.Warnings(), Lines{});
  // The declared end lies 348 bytes past the file's 1000. Telling it twice still gives one
  // warning, without a count.
  notices.MessageFileWalked(1348, 0);
  notices.MessageFileWalked(1348, 0);
  EXPECT_EQ(notices.Warnings(),
            Lines{"conference 1 \"Main\": C:\\MSG1.DAT (" + (pc.c_root() / "MSG1.DAT").string() +
                  ") ends inside its last message, 348 bytes before its end: a node may have "
                  "been writing it; if the next run says the same, the file is damaged (restore "
                  "it from a backup or repair it with the BBS's own tools)"});
}

// The facts of a failure are those of the DOS call in progress when the failure path began,
// told from the host's state.
TEST(NoticesTest, TheFailureFactsNameTheCallInProgressAndTheHostsReason) {
  static const struct {
    const char* name;
    // Makes the DOS call whose trace is to be told; it gets the PC because the files it needs must
    // first be made on that PC's drive.
    std::function<void(testing::TestPc&)> call;
    std::string facts;  // {root} stands for drive C's root
  } kCases[] = {
      {"a read-only file opened for writing",
       [](testing::TestPc& pc) {
         // Mode 2 asks for reading and writing, which a file without write permission refuses;
         // mode 0, reading alone, would not meet this refusal.
         pc.dir().WriteFile("RO.DAT", "x");
         fs::permissions(pc.c_root() / "RO.DAT", fs::perms::owner_write, fs::perm_options::remove);
         EXPECT_FALSE(pc.machine().dos.Open("C:\\RO.DAT", 2).ok());
       },
       "C:\\RO.DAT ({root}/RO.DAT): permission denied (the file is read-only)"},
      {"a directory opened as a file",
       [](testing::TestPc& pc) {
         pc.dir().MakeDir("MSG1.DAT");
         EXPECT_FALSE(pc.machine().dos.Open("C:\\MSG1.DAT", 2).ok());
       },
       "C:\\MSG1.DAT ({root}/MSG1.DAT): is a directory"},
      {"a missing file",
       [](testing::TestPc& pc) { EXPECT_FALSE(pc.machine().dos.Open("C:\\NONE.DAT", 0).ok()); },
       "C:\\NONE.DAT ({root}/NONE.DAT): no such file or directory"},
      {"a missing directory",
       [](testing::TestPc& pc) { EXPECT_FALSE(pc.machine().dos.Open("C:\\NOPE\\X.DAT", 0).ok()); },
       "C:\\NOPE\\X.DAT: {root} has no directory NOPE"},
      {"a drive that is not mapped",
       [](testing::TestPc& pc) { EXPECT_FALSE(pc.machine().dos.Open("D:\\X.DAT", 0).ok()); },
       "D:\\X.DAT: drive D: is not mapped by QUILLMARK_DRIVES"},
      {"a device error the drive answered with",
       [](testing::TestPc& pc) {
         pc.dir().WriteFile("F.DAT", "bytes");
         auto opened = pc.machine().dos.Open("C:\\F.DAT", 0);
         // A failed assertion leaves only this lambda, so the row's facts are still compared
         // afterwards.
         ASSERT_TRUE(opened.ok());
         // The fault strikes the read, so the open still succeeds. The answer is a device error in
         // DOS's terms, and the facts then give no host path.
         pc.faults().Inject(
             {DosOp::kRead, 1, Fault::Kind::kDeviceError, kDeviceNotReady, "", false});
         uint8_t byte = 0;
         EXPECT_FALSE(pc.machine().dos.Read(opened.value, &byte, 1).ok());
       },
       "C:\\F.DAT: device error 02h"},
      {"a call that went well: the file in hand",
       [](testing::TestPc& pc) {
         // With no error to explain, the facts still name the file and its host path but add no
         // reason.
         pc.dir().WriteFile("F.DAT", "bytes");
         EXPECT_TRUE(pc.machine().dos.Open("C:\\F.DAT", 0).ok());
       },
       "C:\\F.DAT ({root}/F.DAT)"},
  };
  for (const auto& row : kCases) {
    testing::TestPc pc;
    Notices& notices = pc.machine().notices;
    EXPECT_EQ(notices.FailureFacts(), "") << row.name << ": no failure yet";
    row.call(pc);
    // Keeps the trace of the latest DOS call, so it has to follow the row's call directly; another
    // call in between would be the one told.
    notices.FailurePathBegan();
    std::string facts = row.facts;
    // The root is known only once the PC exists, so it is filled in here; 6 is the length of the
    // placeholder. The rows for the unmapped drive and the device error have none.
    if (size_t at = facts.find("{root}"); at != std::string::npos) {
      facts.replace(at, 6, pc.c_root().string());
    }
    EXPECT_EQ(notices.FailureFacts(), facts) << row.name;
  }
}

TEST(NoticesTest, TheConferenceInHandIsPartOfTheFactsUntilTheWalkEnds) {
  testing::TestPc pc;
  pc.dir().WriteFile("MSG3.DAT", "");
  Notices& notices = pc.machine().notices;
  notices.ConferenceMet(3, "Chat \x82t\x82", "C:\\MSG3.DAT");
  EXPECT_TRUE(pc.machine().dos.Open("C:\\MSG3.DAT", 2).ok());
  notices.FailurePathBegan();
  const std::string file = "C:\\MSG3.DAT (" + (pc.c_root() / "MSG3.DAT").string() + ")";
  EXPECT_EQ(notices.FailureFacts(), "conference 3 \"Chat \u00E9t\u00E9\", " + file);
  // A failure that no DOS call met (a name the DOS never saw) tells only the conference.
  EXPECT_EQ(notices.FailureFacts(/*call_known=*/false), "conference 3 \"Chat \u00E9t\u00E9\"");
  notices.ConferencesDone();
  // The facts are those of the latest failure path, so they are taken again after the walk. The
  // open is still the last DOS call, hence the same file without a conference.
  notices.FailurePathBegan();
  EXPECT_EQ(notices.FailureFacts(), file);
}

// A drive below that refuses to open for writing, as the host does a file of another user.
class DenyingDrive final : public ForwardingDrive {
 public:
  using ForwardingDrive::ForwardingDrive;
  HostResult<int> Open(const fs::path& path, uint8_t flags, uint32_t create_mode) override {
    // Only the access bits decide, so other flags have no say; a refused open never reaches the
    // drive below.
    if ((flags & kOpenAccessMask) != kOpenRead) return HostResult<int>{0, EACCES};
    return below_.Open(path, flags, create_mode);
  }
};

TEST(NoticesTest, TheTraceKeepsTheLastHostRefusalOfTheCallButNotAMissingEntry) {
  testing::TempDir dir;
  dir.WriteFile("file", "x");
  // Each drive refers to the one below it, so they are declared from the bottom up and destroyed
  // in reverse.
  PosixDrive host;
  DenyingDrive denying(host);
  TracingDrive trace(denying);
  EXPECT_FALSE(trace.last_call().any);
  EXPECT_TRUE(trace.BeginCall(DosOp::kOpen, "C:\\FILE").ok());
  // Needs a host that tells upper from lower case in names, since only "file" exists. The trace
  // has to end with the refused open that follows, not with this miss.
  EXPECT_EQ(trace.Stat(dir.path() / "FILE", true).error, ENOENT);
  EXPECT_EQ(trace.Open(dir.path() / "file", kOpenReadWrite, 0).error, EACCES);
  EXPECT_TRUE(trace.last_call().any);
  EXPECT_EQ(trace.last_call().op, DosOp::kOpen);
  EXPECT_EQ(trace.last_call().dos_name, "C:\\FILE");
  EXPECT_EQ(trace.last_call().host_error, EACCES);
  EXPECT_EQ(trace.last_call().error_path, dir.path() / "file");
  EXPECT_EQ(HostReason(trace.last_call().host_error), "permission denied");

  // The next call starts afresh, and a read names the file it was opened as.
  EXPECT_TRUE(trace.BeginCall(DosOp::kOpen, "C:\\FILE").ok());
  auto opened = trace.Open(dir.path() / "file", kOpenRead, 0);
  ASSERT_TRUE(opened.ok());
  // BeginCall dropped the EACCES of the call before, and a successful open sets no error; a stale
  // one would be told as the reason for a later failure.
  EXPECT_EQ(trace.last_call().host_error, 0);
  EXPECT_TRUE(trace.BeginCall(DosOp::kRead, "C:\\FILE").ok());
  uint8_t byte = 0;
  EXPECT_TRUE(trace.ReadAt(opened.value, &byte, 1, 0).ok());
  EXPECT_EQ(trace.last_call().op, DosOp::kRead);
  EXPECT_TRUE(trace.Close(opened.value).ok());
}

}  // namespace
}  // namespace qm::platform
