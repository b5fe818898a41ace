// The run's journal through the built binary: what a run keeps of what it replaced, where it
// keeps it, how many it keeps, and a run that does not start when it cannot keep one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "censor/replacement_label.h"
#include "platform/drive/journal_format.h"
#include "platform/host/run_journal.h"
#include "run_harness_test_util.h"

namespace qm::e2e {
namespace {

// The user and group a superuser's test runs the binary as where it must not write.
constexpr int kUnprivileged = 65534;

std::string Fact(const platform::JournalFacts& facts, const std::string& name) {
  for (const auto& [n, value] : facts) {
    if (n == name) return value;
  }
  return "";
}

// Every byte a run changed is a replacement of its journal, whose original bytes are the
// bytes before the run; putting them back gives every file of the tree as it was.
TEST(JournalRun, TheJournalHoldsTheOriginalOfEveryByteTheRunChanged) {
  static const struct {
    const char* name;
    tools::SampleBaseOptions options;
  } kCases[] = {
      {"the sample base", {}},
      {"a larger base", {.seed = 23, .message_bytes = 600 * 1024}},
  };
  for (const auto& row : kCases) {
    Tree tree(row.options);
    const auto before = tree.Snapshot();
    const RunResult run = tree.Run();
    ASSERT_EQ(run.status, 0) << row.name << ": " << run.errors;
    const std::vector<fs::path> journals = platform::ListJournals(tree.journal_directory());
    ASSERT_EQ(journals.size(), 1u) << row.name;
    const platform::JournalContents journal =
        platform::ReadJournal(testing::ReadHostFile(journals[0]));
    EXPECT_TRUE(journal.magic_ok && journal.damaged.empty() && journal.has_tail) << row.name;
    EXPECT_EQ(Fact(journal.head, "run") + platform::kJournalSuffix, journals[0].filename().string())
        << row.name;
    EXPECT_EQ(Fact(journal.head, "drives").rfind("C=/", 0), 0u) << row.name;
    EXPECT_NE(Fact(journal.head, "words").find("crc32c"), std::string::npos) << row.name;
    EXPECT_EQ(Fact(journal.tail, "ended"), "finished") << row.name;
    EXPECT_EQ(Fact(journal.tail, "replacements"), std::to_string(journal.replacements.size()))
        << row.name;
    EXPECT_EQ(journal.words.size(), tree.base().words.size()) << row.name;

    std::map<uint64_t, std::string> relative_of;  // file id -> path in the tree
    for (const platform::JournalFile& file : journal.files) {
      relative_of[file.id] = fs::relative(file.host_path, tree.root()).string();
      EXPECT_EQ(file.size, before.at(relative_of[file.id]).size()) << row.name;
    }
    auto after = tree.Snapshot();
    size_t starred = 0;
    for (const auto& [relative, bytes] : after) {
      if (relative.starts_with("WC/MSGS/")) {
        for (size_t i = 0; i < bytes.size(); ++i) starred += bytes[i] != before.at(relative)[i];
      }
    }
    ASSERT_GT(starred, 0u) << row.name;
    size_t restored = 0;
    for (const platform::JournalReplacement& r : journal.replacements) {
      const std::string& file = relative_of.at(r.file);
      const std::string& original = before.at(file);
      ASSERT_LE(r.offset + r.original.size(), original.size()) << row.name;
      EXPECT_EQ(original.substr(r.offset, r.original.size()), r.original) << row.name;
      EXPECT_EQ(after[file].substr(r.offset, r.original.size()),
                std::string(r.original.size(), '*'))
          << row.name;
      const auto label = DecodeLabel(r.label);
      ASSERT_TRUE(label.has_value()) << row.name;
      EXPECT_GE(label->word, 1) << row.name;
      EXPECT_LE(label->header_offset, r.offset) << row.name;
      after[file].replace(r.offset, r.original.size(), r.original);
      restored += r.original.size();
    }
    EXPECT_EQ(restored, starred) << row.name;
    for (const auto& [relative, bytes] : before) {
      if (!relative.starts_with("WC/MSGS/")) continue;
      EXPECT_EQ(after[relative], bytes) << row.name << relative;
    }
  }
}

// How a case leaves its journal directory: as the settings name it, read-only, or on a full
// disk.
enum class Place { kAsNamed, kReadOnly, kFull };

// Sets up `place` for the journal directory of `tree`; false (with `why`) when this host cannot
// give it. Read-only: the directory without write permission, and, since a superuser writes
// there anyway, the run as an unprivileged user that owns the tree. Full: a 16 KiB tmpfs,
// filled, mounted over the directory in a mount namespace of the run's own.
bool Prepare(Tree& tree, Place place, std::string& why) {
  const fs::path directory = tree.journal_directory();
  if (place == Place::kReadOnly) {
    fs::create_directories(directory);
    fs::permissions(directory, fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    if (geteuid() != 0) return true;
    const std::string owner = std::to_string(kUnprivileged);
    if (std::system(("chown -R " + owner + ":" + owner + " " +
                     ShellQuote(tree.root().parent_path().string()))
                        .c_str()) != 0) {
      why = "chown failed";
      return false;
    }
    tree.wrapper() = "setpriv --reuid=" + owner + " --regid=" + owner + " --clear-groups";
    return std::system((tree.wrapper() + " true").c_str()) == 0 || (why = "no setpriv", false);
  }
  if (place == Place::kFull) {
    fs::create_directories(directory);
    const std::string unshare = geteuid() == 0 ? "unshare -m" : "unshare -rm";
    const std::string mount = "mount -t tmpfs -o size=16k tmpfs \"$0\"";
    if (std::system(
            (unshare + " sh -c '" + mount + "' " + ShellQuote(directory.string()) + " 2>/dev/null")
                .c_str()) != 0) {
      why = "no tmpfs can be mounted in a mount namespace here";
      return false;
    }
    tree.wrapper() =
        unshare + " sh -c '" + mount +
        " || exit 99; head -c 1048576 /dev/zero >\"$0/fill\" 2>/dev/null; exec \"$@\"' " +
        ShellQuote(directory.string());
  }
  return true;
}

// A run that cannot keep its journal changes nothing: one line on standard error naming the
// directory and the cause, status 73. With the journal off the run goes on without one.
TEST(JournalRun, ARunThatCannotKeepItsJournalDoesNotStart) {
  static const struct {
    const char* name;
    std::map<std::string, std::string> env;  // over the tree's; "" unsets
    Place place;
    const char* named;  // in the line
  } kCases[] = {
      {"a directory under a file",
       {{"QUILLMARK_JOURNAL", "@/QM/QUILLMAR.CFG/journal"}},
       Place::kAsNamed,
       "QUILLMAR.CFG/journal"},
      {"no home to default to", {{"QUILLMARK_JOURNAL", ""}}, Place::kAsNamed, "HOME"},
      {"a relative home",
       {{"QUILLMARK_JOURNAL", ""}, {"HOME", "relative/home"}},
       Place::kAsNamed,
       "HOME"},
      {"a read-only directory", {}, Place::kReadOnly, "Permission denied"},
      {"a full disk", {}, Place::kFull, "No space left on device"},
  };
  for (const auto& row : kCases) {
    Tree tree;
    for (auto [name, value] : row.env) {
      if (value.starts_with("@")) value = tree.root().string() + value.substr(1);
      tree.env()[name] = value;
    }
    if (std::string why; !Prepare(tree, row.place, why)) {
      std::cout << "not tried here: " << row.name << " (" << why << ")\n";
      continue;
    }
    const auto before = tree.Snapshot();
    const RunResult run = tree.Run();
    EXPECT_EQ(run.status, 73) << row.name << ": " << run.errors;
    EXPECT_NE(run.errors.find(row.named), std::string::npos) << row.name << ": " << run.errors;
    EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << row.name << ": " << run.errors;
    EXPECT_EQ(run.errors.rfind("quillmark: journal", 0), 0u) << row.name << ": " << run.errors;
    EXPECT_TRUE(run.screen.empty()) << row.name;
    EXPECT_TRUE(tree.Snapshot() == before) << row.name << ": the tree changed";
    EXPECT_TRUE(platform::ListJournals(tree.journal_directory()).empty()) << row.name;
  }

  Tree off;
  off.env()["QUILLMARK_JOURNAL"] = "off";
  const auto before = off.Snapshot();
  EXPECT_EQ(off.Run().status, 0);
  EXPECT_NE(off.Snapshot(), before);
  EXPECT_FALSE(fs::exists(off.journal_directory()));
}

// The default directories, first found first: systemd's, the XDG state home, the home's; the
// directory is made with its parents. A dry run keeps no journal.
TEST(JournalRun, TheDefaultDirectoryAndADryRun) {
  Tree tree;
  const fs::path home = tree.root() / ".." / "home";
  const fs::path state = tree.root() / ".." / "state";
  tree.env()["QUILLMARK_JOURNAL"] = "";
  tree.env()["HOME"] = home.string();
  ASSERT_EQ(tree.Run("kkkkkkkk", "--dry-run").status, 0);
  EXPECT_FALSE(fs::exists(home));
  ASSERT_EQ(tree.Run().status, 0);
  EXPECT_EQ(platform::ListJournals(home / ".local/state/quillmark/journal").size(), 1u);
  tree.env()["STATE_DIRECTORY"] = state.string() + ":" + home.string();
  ASSERT_EQ(tree.Run().status, 0);
  EXPECT_EQ(platform::ListJournals(state / "journal").size(), 1u);
}

// Past QUILLMARK_JOURNAL_KEEP runs the oldest journals go; a second run's journal holds only
// what that run replaced.
TEST(JournalRun, OldJournalsGoPastTheNumberKept) {
  Tree tree;
  tree.env()["QUILLMARK_JOURNAL_KEEP"] = "2";
  fs::create_directories(tree.journal_directory());
  // Journals of older runs (names sort as runs start), and a file of another kind that stays.
  for (const char* name : {"20200101-000000.000-1.qmj", "20200102-000000.000-1.qmj", "notes.txt"}) {
    tree.Write("../journal/" + std::string(name), "old");
  }
  ASSERT_EQ(tree.Run().status, 0);
  const auto journals = platform::ListJournals(tree.journal_directory());
  ASSERT_EQ(journals.size(), 2u);
  EXPECT_EQ(journals[0].filename(), "20200102-000000.000-1.qmj");
  EXPECT_TRUE(fs::exists(tree.journal_directory() / "notes.txt"));
  EXPECT_EQ(tree.Run().status, 0);
  const auto second = platform::ListJournals(tree.journal_directory());
  ASSERT_EQ(second.size(), 2u);
  const auto contents = platform::ReadJournal(testing::ReadHostFile(second[1]));
  EXPECT_TRUE(contents.replacements.empty());
  EXPECT_EQ(Fact(contents.tail, "ended"), "finished");
}

}  // namespace
}  // namespace qm::e2e
