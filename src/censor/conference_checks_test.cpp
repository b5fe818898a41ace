/*
 * Drives the conference checks as the walk does, against a test machine with its own host
 * directories, and compares the warning lines or the conference in hand with exact text. The
 * checks keep the conference in hand and the causes found per directory in process-wide state, so
 * each test resets that state before it builds its machine; otherwise a cause cached by an earlier
 * test would stand in for a look at this one's host.
 */
#include "censor/conference_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc_test_util.h"

namespace qm {
namespace {

using Lines = std::vector<std::string>;

TEST(ConferenceChecksTest, AMessagePathTheHostCannotReachIsWarnedOfOncePerDriveOrDirectory) {
  ResetConferenceCheckState();
  testing::TestPcOptions options;
  options.extra_drives = {{'E', "e"}};
  testing::TestPc pc(options);
  pc.dir().MakeDir("WC/MSGS");
  pc.dir().WriteFile("WC/FILE", "");
  ConferenceMet(0, "Mail", "C:\\WC\\MSGS\\MSG0.DAT");  // exists
  ConferenceMet(1, "Main", "D:\\MSGS\\MSG1.DAT");
  // Another directory than conference 1's, so the host is looked at again, but both causes are
  // counted under the key "drive D": one line, with the first conference's text.
  ConferenceMet(2, "Chat", "d:MSG2.DAT");
  ConferenceMet(3, "Files", "C:\\WC\\NOPE\\MSG3.DAT");
  // The directory is upper-cased in the key, so this finds conference 3's cached cause and only
  // raises its count.
  ConferenceMet(4, "Games", "c:\\wc\\nope\\MSG4.DAT");  // the same directory
  ConferenceMet(5, "Help", "C:\\WC\\FILE\\MSG5.DAT");   // a file on the way
  ConferenceMet(6, "Local", "MSG6.DAT");                // the current directory
  // E: is mapped through `extra_drives`, so no line is expected for it, unlike X: below.
  ConferenceMet(7, "Other", "E:\\MSG7.DAT");
  ConferenceMet(8, "Another", "X:\\MSGS\\MSG8.DAT");
  const std::string root = pc.c_root().string();
  const std::string unmapped =
      ", which QUILLMARK_DRIVES does not map; its messages are passed over (add ";
  const std::string missing =
      "); its messages are passed over (correct the message path or QUILLMARK_DRIVES)";
  EXPECT_EQ(pc.machine().warnings.Lines(),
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

TEST(ConferenceChecksTest, AMessageFileThatEndsInsideItsLastMessageIsWarnedOf) {
  ResetConferenceCheckState();
  testing::TestPc pc;
  pc.dir().WriteFile("MSG1.DAT", std::string(1000, 'm'));
  // This returns before any host file is looked at.
  MessageFileWalked(2000, 4);  // no conference in hand: nothing is known of the file
  ConferenceMet(1, "Main", "C:\\MSG1.DAT");
  MessageFileWalked(1000, 4);  // ends where its last message does
  EXPECT_EQ(pc.machine().warnings.Lines(), Lines{});
  // 1348 declared less the 1000 bytes on the host gives the 348 in the text, and message number 0
  // leaves out "(number N)". The second call warns under the same key, so a single line is
  // expected.
  MessageFileWalked(1348, 0);
  MessageFileWalked(1348, 0);
  EXPECT_EQ(pc.machine().warnings.Lines(),
            Lines{"conference 1 \"Main\": C:\\MSG1.DAT (" + (pc.c_root() / "MSG1.DAT").string() +
                  ") ends inside its last message, 348 bytes before its end: a node may have "
                  "been writing it; if the next run says the same, the file is damaged (restore "
                  "it from a backup or repair it with the BBS's own tools)"});
}

TEST(ConferenceChecksTest, TheConferenceInHandIsTheOneMetUntilTheWalkEnds) {
  ResetConferenceCheckState();
  testing::TestPc pc;
  EXPECT_EQ(ConferenceInHand(), "");
  // Byte 0x82 is é in code page 437; the name is converted to UTF-8 when the conference is met.
  ConferenceMet(3, "Chat \x82t\x82", "C:\\MSG3.DAT");
  EXPECT_EQ(ConferenceInHand(), "conference 3 \"Chat \u00E9t\u00E9\"");
  ConferencesDone();
  EXPECT_EQ(ConferenceInHand(), "");
}

}  // namespace
}  // namespace qm
