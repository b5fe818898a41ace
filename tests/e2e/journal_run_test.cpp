// The run's journal through the built binary: what a run keeps of what it replaced, where it
// keeps it, how many it keeps, a run that does not start when it cannot keep one, and a run
// whose journal fills its disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "censor/replacement_label.h"
#include "platform/drive/journal_format.h"
#include "platform/host/journal_settle.h"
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

// A mount namespace of its own; a user namespace too where the test is not a superuser.
std::string Unshare() { return geteuid() == 0 ? "unshare -m" : "unshare -rm"; }

// The command that mounts a tmpfs of `size` over `directory` in a mount namespace of its own,
// then runs `then` (a shell text: "$0" is the directory, "$@" the binary and its arguments),
// ending with the status of the last command there.
std::string OnTmpfs(const fs::path& directory, const std::string& size, const std::string& then) {
  return Unshare() + " sh -c 'mount -t tmpfs -o size=" + size + " tmpfs \"$0\" || exit 99; " +
         then + "' " + ShellQuote(directory.string());
}

// Whether this host lets a test mount a tmpfs over `directory` (made when missing) in a mount
// namespace of its own; `why` when not.
bool CanMountTmpfs(const fs::path& directory, std::string& why) {
  fs::create_directories(directory);
  if (std::system((OnTmpfs(directory, "16k", "true") + " 2>/dev/null").c_str()) == 0) return true;
  why = "no tmpfs can be mounted in a mount namespace here";
  return false;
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
    if (std::system((tree.wrapper() + " true").c_str()) != 0) {
      why = "setpriv cannot drop privileges here";
      return false;
    }
  }
  if (place == Place::kFull) {
    if (!CanMountTmpfs(directory, why)) return false;
    tree.wrapper() =
        OnTmpfs(directory, "16k", "head -c 1048576 /dev/zero >\"$0/fill\" 2>/dev/null; \"$@\"");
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

// A journal that fills its disk during a run: the conference whose originals no longer fit
// keeps its words and gets no mark, the run ends with its failure line and 73, and an undo of
// what the journal kept gives every message file back.
TEST(JournalRun, AJournalThatFillsItsDiskMidRunKeepsTheStarsItCannotCoverOffTheFiles) {
  const tools::SampleBaseOptions options{.seed = 23, .message_bytes = 600 * 1024};
  Tree tree(options);
  tree.env()["QUILLMARK_SCREEN"] = "none";
  const fs::path kept = tree.journal_directory().parent_path() / "kept";
  if (std::string why; !CanMountTmpfs(tree.journal_directory(), why)) {
    std::cout << "not tried here: " << why << "\n";
    return;
  }
  fs::create_directories(kept);
  // 8 KiB: the journal's head and the originals of the first conference, not more; the
  // journal is copied out before the tmpfs goes.
  tree.wrapper() =
      OnTmpfs(tree.journal_directory(), "8k",
              "\"$@\"; status=$?; cp \"$0\"/*.qmj " + ShellQuote(kept.string()) + "; exit $status");
  Tree unbroken(options);
  unbroken.env()["QUILLMARK_SCREEN"] = "none";
  ASSERT_EQ(unbroken.Run().status, 0);
  const auto before = tree.Snapshot();

  const RunResult run = tree.Run();
  EXPECT_EQ(run.status, 73) << run.errors;
  EXPECT_NE(run.errors.find("quillmark: run failed: "), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("No space left on device"), std::string::npos) << run.errors;
  const auto after = tree.Snapshot();
  std::map<int, std::string> marked;  // conference -> mark
  {
    std::istringstream lines(tree.Read(tools::SampleBase::kMarks));
    for (std::string conference, mark; lines >> conference >> mark;) {
      marked[std::stoi(conference)] = mark;
    }
  }
  size_t whole = 0;
  size_t kept_off = 0;
  for (const tools::SampleConference& conference : tree.base().conferences) {
    if (conference.kind != tools::ConferenceKind::kScanned) continue;
    const std::string& file = conference.message_file;
    const std::string& old = before.at(file);
    const std::string& now = after.at(file);
    ASSERT_EQ(now.size(), old.size()) << file;
    if (marked.count(conference.number) != 0) {
      // A mark only over every star of the conference.
      EXPECT_TRUE(now == unbroken.Read(file)) << file << " is marked without all its stars";
      ++whole;
      continue;
    }
    for (size_t i = 0; i < now.size(); ++i) {
      ASSERT_TRUE(now[i] == old[i] || now[i] == '*') << file << " byte " << i;
    }
    kept_off += now == unbroken.Read(file) ? 0 : 1;
  }
  EXPECT_GT(whole, 0u) << "the journal's disk filled before the first conference";
  EXPECT_GT(kept_off, 0u) << "the journal's disk never filled";

  tree.env()["QUILLMARK_JOURNAL"] = kept.string();
  tree.wrapper().clear();
  const RunResult undo = tree.Run("", "undo --all");
  EXPECT_NE(undo.summary.find(", 0 left"), std::string::npos) << undo.summary << undo.errors;
  for (const auto& [file, bytes] : tree.Snapshot()) {
    if (file.starts_with("WC/MSGS/")) {
      EXPECT_TRUE(bytes == before.at(file)) << file;
    }
  }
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

// The next run settles the journal of the run before it: in the same boot it syncs the files
// that hold that run's stars; after a restart (the head names another boot) it writes back
// every star a power loss took, so that the files are as the first run left them, though the
// marks it kept send the next run past every message.
TEST(JournalRun, TheNextRunSettlesTheJournalOfTheRunBeforeIt) {
  for (const bool restarted : {false, true}) {
    const char* name = restarted ? "after a restart" : "in the same boot";
    Tree tree;
    const auto before = tree.Snapshot();
    ASSERT_EQ(tree.Run().status, 0) << name;
    const auto after = tree.Snapshot();
    const std::vector<fs::path> journals = platform::ListJournals(tree.journal_directory());
    ASSERT_EQ(journals.size(), 1u) << name;
    std::string bytes = testing::ReadHostFile(journals[0]);
    platform::JournalContents first = platform::ReadJournal(bytes);
    EXPECT_NE(Fact(first.head, platform::kBootFact), "") << name;
    std::set<uint64_t> starred_files;
    for (const auto& r : first.replacements) starred_files.insert(r.file);
    if (restarted) {
      // The head names a boot before this one; the stars are lost, the marks kept.
      platform::JournalFacts head = first.head;
      for (auto& [fact, value] : head) {
        if (fact == platform::kBootFact) value = "a boot before this one";
      }
      const size_t head_end =
          platform::kJournalMagic.size() + platform::kRecordHeaderSize +
          (static_cast<uint8_t>(bytes[12]) | static_cast<uint8_t>(bytes[13]) << 8);
      bytes = std::string(platform::kJournalMagic) +
              platform::EncodeRecord(platform::RecordType::kHead, platform::EncodeFacts(head)) +
              bytes.substr(head_end);
      std::ofstream(journals[0], std::ios::binary | std::ios::trunc) << bytes;
      for (const auto& [relative, original] : before) {
        if (relative.starts_with("WC/MSGS/")) tree.Write(relative, original);
      }
    }
    const RunResult run = tree.Run();
    ASSERT_EQ(run.status, 0) << name << ": " << run.errors;
    for (const auto& [relative, bytes_after] : after) {
      if (relative.starts_with("WC/MSGS/")) {
        EXPECT_EQ(tree.Read(relative), bytes_after) << name << " " << relative;
      }
    }
    const platform::JournalContents settled =
        platform::ReadJournal(testing::ReadHostFile(journals[0]));
    EXPECT_TRUE(settled.settled && settled.damaged.empty()) << name;
    EXPECT_EQ(Fact(settled.settle, "files synced"), std::to_string(starred_files.size())) << name;
    EXPECT_EQ(Fact(settled.settle, "redone"),
              std::to_string(restarted ? first.replacements.size() : 0))
        << name;
    EXPECT_EQ(Fact(settled.settle, "left"), "0") << name;
  }
}

}  // namespace
}  // namespace qm::e2e
