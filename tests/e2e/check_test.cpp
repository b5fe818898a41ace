// `quillmark check` on a generated base: on a good one every conference is listed and it ends
// "ready" with status 0; each set-up mistake is named as a problem with status 1; and nothing
// on the host changes either way.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "run_harness_test_util.h"

namespace qm::e2e {
namespace {

using tools::ConferenceKind;
using tools::SampleBase;

const tools::SampleBaseOptions kBase{.seed = 21, .message_bytes = 40 * 1024};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The check's lines from the first drive line on, the tree's directory as {root}: what the settings
// led to, wherever they came from.
std::string FromDrives(const Tree& tree, const std::string& text) {
  const size_t at = text.find("\ndrive ");
  std::string lines = at == std::string::npos ? text : text.substr(at + 1);
  // The tree's directory holds drive C and the journals.
  const std::string root = tree.root().parent_path().string();
  for (size_t r; (r = lines.find(root)) != std::string::npos;)
    lines.replace(r, root.size(), "{root}");
  return lines;
}

TEST(Check, AGoodBaseIsReadyWithEveryConferenceAndNothingChanges) {
  Tree tree(kBase);
  const auto before = tree.Snapshot();
  const RunResult check = tree.Run("", "check");
  EXPECT_EQ(check.status, 0) << check.screen;
  EXPECT_EQ(check.errors, "");
  EXPECT_TRUE(tree.Snapshot() == before) << "the check changed the tree";
  const std::string& out = check.screen;
  EXPECT_TRUE(out.size() > 6 && out.compare(out.size() - 6, 6, "ready\n") == 0) << out;
  EXPECT_TRUE(Has(out, "setting QUILLMARK_DRIVES=C=" + tree.root().string() + " (environment)\n"))
      << out;
  EXPECT_TRUE(Has(out, "setting QUILLMARK_VIDEO not set (its default)\n")) << out;
  EXPECT_TRUE(Has(
      out, "MAKEWILD.DAT: C:\\WC\\MAKEWILD.DAT (" + tree.root().string() + "/WC/MAKEWILD.DAT)\n"))
      << out;
  EXPECT_TRUE(Has(out, "words: 12, ")) << out;
  for (const auto& c : tree.base().conferences) {
    const std::string head = "conference " + std::to_string(c.number);
    switch (c.kind) {
      case ConferenceKind::kExcluded:
        EXPECT_TRUE(Has(out, head + ": excluded\n")) << head << out;
        break;
      case ConferenceKind::kUnnamed:
        EXPECT_FALSE(Has(out, head + " ")) << head << out;
        break;
      case ConferenceKind::kLocked:
        EXPECT_TRUE(Has(out, head + " \"" + c.name + "\": ") && Has(out, ", locked\n"))
            << head << out;
        break;
      case ConferenceKind::kMissingFile:
        EXPECT_TRUE(Has(out, head + " \"" + c.name + "\": ")) << head << out;
        break;
      case ConferenceKind::kScanned:
        // A first night: every message a run would check lies past mark 0.
        EXPECT_TRUE(Has(out, head + " \"" + c.name + "\": ")) << head << out;
        EXPECT_TRUE(Has(out, ", mark 0, ")) << head << out;
        break;
    }
  }

  // After a run the marks stand where the run put them: nothing lies past them.
  ASSERT_EQ(tree.Run().status, 0);
  const RunResult after = tree.Run("", "check");
  EXPECT_EQ(after.status, 0) << after.screen;
  EXPECT_TRUE(Has(after.screen, " 0 messages past it\n")) << after.screen;
  EXPECT_FALSE(Has(after.screen, ", mark 0, ")) << after.screen;

  // The same settings from a settings file give the same check.
  Tree same(kBase);
  std::string file;
  for (auto& [name, value] : same.env()) {
    if (name != "QUILLMARK_SCREEN") file += name + "='" + value + "'\n";
  }
  same.Write("settings.conf", file);
  const std::string screen = same.env()["QUILLMARK_SCREEN"];
  same.env() = {{"QUILLMARK_CONFIG", (same.root() / "settings.conf").string()},
                {"QUILLMARK_SCREEN", screen}};
  const RunResult from_file = same.Run("", "check");
  Tree plain(kBase);
  EXPECT_EQ(from_file.status, 0) << from_file.screen;
  EXPECT_TRUE(Has(from_file.screen,
                  "setting WCHOME=C:\\WC (" + (same.root() / "settings.conf").string() + ":"))
      << from_file.screen;
  EXPECT_EQ(FromDrives(same, from_file.screen), FromDrives(plain, plain.Run("", "check").screen));
}

TEST(Check, EachMistakeIsAProblemAndStatusOne) {
  static const struct {
    const char* name;
    std::function<void(Tree&)> change;
    const char* problem;  // a part of its "problem: " line
  } kCases[] = {
      {"WCHOME names another directory", [](Tree& t) { t.env()["WCHOME"] = "C:\\BBS"; },
       "problem: MAKEWILD.DAT not found; searched WCHOME C:\\BBS, the current directory C:\\QM, "
       "PATH C:\\QM"},
      {"messages on drive D:, which is not mapped",
       [](Tree& t) {
         std::string confdesc = t.Read(SampleBase::kConfdesc);
         for (size_t at; (at = confdesc.find("C:\\WC\\MSGS\\")) != std::string::npos;) {
           confdesc[at] = 'D';
         }
         t.Write(SampleBase::kConfdesc, confdesc);
       },
       "which QUILLMARK_DRIVES does not map"},
      {"the message directory missing",
       [](Tree& t) { fs::rename(t.root() / "WC/MSGS", t.root() / "WC/MSGS.OLD"); },
       "C:\\WC\\MSGS\\ does not exist on the host"},
      {"an empty word file", [](Tree& t) { t.Write(SampleBase::kWordFile, ""); },
       ": holds no word: nothing can be replaced"},
      {"a word file in UTF-8", [](Tree& t) { t.Write(SampleBase::kWordFile, "caf\xC3\xA9\r\n"); },
       "holds UTF-8 text"},
      {"a missing word file", [](Tree& t) { t.Remove(SampleBase::kWordFile); },
       "problem: word file C:\\QM\\DATA\\WORDS.TXT"},
      {"a journal directory under a file",
       [](Tree& t) {
         t.env()["QUILLMARK_JOURNAL"] = (t.root() / "WC/MAKEWILD.DAT/journal").string();
       },
       "/WC/MAKEWILD.DAT): a run would not start (status 73)"},
      {"a missing data directory",
       [](Tree& t) {
         t.Write(SampleBase::kConfigFile, "DATAPATH=C:\\QM\\GONE\r\nWORDFILE=WORDS.TXT\r\n");
       },
       "problem: data directory C:\\QM\\GONE\\ ("},
  };
  for (const auto& row : kCases) {
    Tree tree(kBase);
    row.change(tree);
    const auto before = tree.Snapshot();
    const RunResult check = tree.Run("", "check");
    EXPECT_EQ(check.status, 1) << row.name << "\n" << check.screen;
    EXPECT_TRUE(Has(check.screen, row.problem)) << row.name << "\n" << check.screen;
    EXPECT_FALSE(Has(check.screen, "\nready\n")) << row.name;
    EXPECT_TRUE(tree.Snapshot() == before) << row.name << ": the check changed the tree";
  }
}

}  // namespace
}  // namespace qm::e2e
