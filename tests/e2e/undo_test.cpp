// A run, then `quillmark undo`: the message files come back byte for byte as they were, also
// over two runs with messages the nodes wrote between them; an undo of one word equals a run
// that never had it; and an undo waits for no run: while one holds the drives it ends with 75.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/host/run_lock.h"
#include "run_harness_test_util.h"

namespace qm::e2e {
namespace {

using Files = std::map<std::string, std::string>;

// The message files of the tree (WC/MSGS/MSGn.DAT) with their bytes.
Files MessageFiles(const Tree& tree) {
  Files files;
  for (auto& [name, bytes] : tree.Snapshot()) {
    if (name.starts_with("WC/MSGS/") && name.ends_with(".DAT")) files[name] = std::move(bytes);
  }
  return files;
}

// The tree's runs show no screen, so that standard output holds only the host's lines.
void ScreenOff(Tree& tree) { tree.env()["QUILLMARK_SCREEN"] = "none"; }

// An undo's standard output whole: its closing "quillmark: undo: ..." line is no run's
// summary line.
RunResult Undo(const Tree& tree, const std::string& arguments) {
  RunResult result = tree.Run("", "undo " + arguments);
  if (!result.summary.empty()) result.screen += result.summary + "\n";
  result.summary.clear();
  return result;
}

TEST(Undo, RunsThenUndoLastGivesTheMessageFilesBack) {
  static const tools::SampleBaseOptions kBases[] = {
      {.seed = 1, .message_bytes = 64 * 1024},
      {.seed = 7, .message_bytes = 512 * 1024, .words = 100},
      {.seed = 31, .message_bytes = 2 * 1024 * 1024, .words = 1000},
  };
  for (const tools::SampleBaseOptions& options : kBases) {
    const std::string name = "seed " + std::to_string(options.seed);
    Tree tree(options);
    ScreenOff(tree);
    const Files before = MessageFiles(tree);
    const RunResult run = tree.Run();
    ASSERT_EQ(run.status, 0) << name << run.errors;
    ASSERT_NE(MessageFiles(tree), before) << name << ": the run starred nothing";
    // A second night finds nothing new, as after the demo: --last passes its journal over.
    ASSERT_EQ(tree.Run().status, 0) << name;

    const RunResult undo = Undo(tree, "--last");
    EXPECT_EQ(undo.status, 0) << name << undo.screen << undo.errors;
    EXPECT_TRUE(MessageFiles(tree) == before) << name << ": not the files before the run";
    EXPECT_NE(undo.screen.find(" 0 left"), std::string::npos) << name << undo.screen;

    const RunResult again = Undo(tree, "--last");
    EXPECT_EQ(again.status, 0) << name << again.errors;
    EXPECT_NE(again.screen.find("quillmark: undo: 0 words restored"), std::string::npos)
        << name << again.screen;
  }
}

// Between two runs the nodes add messages and the sysop lengthens the word list; an undo of
// both runs gives the files as the nodes left them, their new messages unstarred.
TEST(Undo, TwoRunsWithNewMessagesBetweenThenUndoAll) {
  Tree tree({.seed = 11, .message_bytes = 128 * 1024, .words = 6});
  ScreenOff(tree);
  ASSERT_EQ(tree.Run().status, 0);
  const tools::SampleConference* conference = tree.base().Find(tools::ConferenceKind::kScanned);
  ASSERT_NE(conference, nullptr);
  // The first run's word, and one the longer list adds, in a subject and a text.
  const std::string& first_word = tree.base().words.front();
  const std::string added_word = "quillcrud";
  tools::SampleHeader header;
  header.number = static_cast<uint16_t>(conference->highest_number + 1);
  header.subject = "about " + first_word;
  const std::string text = "A new " + added_word + " and " + first_word + " message.\r";
  header.text_length = static_cast<uint16_t>(text.size());
  const std::string file = conference->message_file;
  tree.Write(file, tree.Read(file) + tools::EncodeHeader(header) + text);
  // The first run's stars in the files, the nodes' message as written.
  const Files after_first = MessageFiles(tree);
  tree.Write(tools::SampleBase::kWordFile,
             tree.Read(tools::SampleBase::kWordFile) + added_word + "\r\n");
  ASSERT_EQ(tree.Run().status, 0);
  ASSERT_NE(MessageFiles(tree), after_first) << "the second run starred nothing";

  // The files before the first run, and the nodes' message after them.
  Tree pristine({.seed = 11, .message_bytes = 128 * 1024, .words = 6});
  Files original = MessageFiles(pristine);
  original[file] += tools::EncodeHeader(header) + text;

  const RunResult undo = Undo(tree, "--all");
  EXPECT_EQ(undo.status, 0) << undo.screen << undo.errors;
  EXPECT_TRUE(MessageFiles(tree) == original) << undo.screen;
  EXPECT_NE(undo.screen.find("from 2 runs"), std::string::npos) << undo.screen;
}

// An undo of one word leaves the message files as a run whose list never had it.
TEST(Undo, UndoOfOneWordEqualsARunWithoutIt) {
  const tools::SampleBaseOptions options{.seed = 3, .message_bytes = 256 * 1024, .words = 12};
  Tree tree(options);
  ScreenOff(tree);
  ASSERT_EQ(tree.Run().status, 0);
  const std::string word = tree.base().words.front();

  Tree without(options);
  ScreenOff(without);
  std::string list;
  for (const std::string& w : without.base().words) {
    if (w != word) list += w + "\r\n";
  }
  without.Write(tools::SampleBase::kWordFile, list);
  ASSERT_EQ(without.Run().status, 0);
  ASSERT_NE(MessageFiles(tree), MessageFiles(without)) << word << " was never starred";

  const RunResult undo = Undo(tree, "--word " + ShellQuote(word));
  EXPECT_EQ(undo.status, 0) << undo.screen << undo.errors;
  EXPECT_TRUE(MessageFiles(tree) == MessageFiles(without)) << word << "\n" << undo.screen;
}

// A node writes over one starred byte after the run: that word stays as the node left it and
// is named; every other word comes back.
TEST(Undo, AStarANodeChangedIsLeftAndNamed) {
  Tree tree({.seed = 9, .message_bytes = 64 * 1024});
  ScreenOff(tree);
  const Files before = MessageFiles(tree);
  ASSERT_EQ(tree.Run().status, 0);
  Files changed = MessageFiles(tree);
  std::string name;
  size_t at = 0;
  for (const auto& [file, bytes] : changed) {
    const std::string& old = before.at(file);
    for (at = 0; at < bytes.size() && bytes[at] == old[at]; ++at) {
    }
    if (at < bytes.size()) {
      name = file;
      break;
    }
  }
  ASSERT_FALSE(name.empty()) << "the run starred nothing";
  changed[name][at] = 'x';
  tree.Write(name, changed[name]);

  const RunResult undo = Undo(tree, "--last");
  EXPECT_EQ(undo.status, 1) << undo.screen << undo.errors;
  EXPECT_NE(undo.screen.find("changed since the run: 'x"), std::string::npos) << undo.screen;
  EXPECT_NE(undo.screen.find(", 1 left"), std::string::npos) << undo.screen;
  const Files after = MessageFiles(tree);
  for (const auto& [file, bytes] : after) {
    if (file != name) {
      EXPECT_EQ(bytes, before.at(file)) << file;
      continue;
    }
    // Only the word the node touched differs: the node's byte and its own stars after it.
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == before.at(file)[i]) continue;
      EXPECT_TRUE(i == at ? bytes[i] == 'x' : (i > at && i < at + 70 && bytes[i] == '*'))
          << file << " at " << i;
    }
  }
}

// An undo meets the run lock as a run does: nothing changes while a run holds the drives.
TEST(Undo, AnUndoWhileARunHoldsTheDrivesEndsWith75) {
  Tree tree({.seed = 5, .message_bytes = 20 * 1024});
  ScreenOff(tree);
  ASSERT_EQ(tree.Run().status, 0);
  const Files starred = MessageFiles(tree);
  platform::RunLock run;
  std::string busy;
  std::vector<std::string> warnings;
  ASSERT_TRUE(run.Acquire({{'C', fs::canonical(tree.root())}}, busy, warnings));
  const RunResult undo = Undo(tree, "--last");
  EXPECT_EQ(undo.status, 75) << undo.screen << undo.errors;
  EXPECT_NE(undo.errors.find("quillmark: another run is using C="), std::string::npos)
      << undo.errors;
  EXPECT_TRUE(MessageFiles(tree) == starred);
}

// With the journal's place given only by the settings file, `journal list` and `undo` find the
// journals the runs wrote there.
TEST(Undo, TheJournalPlaceOfTheSettingsFileServesJournalAndUndo) {
  Tree tree({.seed = 3, .message_bytes = 20 * 1024});
  ScreenOff(tree);
  const Files before = MessageFiles(tree);
  tree.Write("QM/SETTINGS.CNF", "QUILLMARK_JOURNAL=" + tree.journal_directory().string() + "\n");
  tree.env()["QUILLMARK_JOURNAL"] = "";
  tree.env()["QUILLMARK_CONFIG"] = (tree.root() / "QM/SETTINGS.CNF").string();
  const RunResult run = tree.Run();
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_NE(MessageFiles(tree), before) << "the run starred nothing";
  const size_t id = run.summary.find("journal run ");
  ASSERT_NE(id, std::string::npos) << run.summary;

  const RunResult list = tree.Run("", "journal list");
  EXPECT_EQ(list.status, 0) << list.errors;
  EXPECT_NE((list.screen + list.summary).find(run.summary.substr(id + 12, 19)), std::string::npos)
      << list.screen << list.summary << run.summary;
  const RunResult undo = Undo(tree, "--last");
  EXPECT_EQ(undo.status, 0) << undo.screen << undo.errors;
  EXPECT_TRUE(MessageFiles(tree) == before) << undo.screen;
}

}  // namespace
}  // namespace qm::e2e
