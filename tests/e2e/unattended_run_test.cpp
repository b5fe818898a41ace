// The built program as a nightly job meets it: a failed set-up is one line on standard error
// and QUILLMARK_FAILURE_STATUS, a set-up mistake is warned of once while the run goes on as it
// would without the warning, and a dry run changes nothing on the host and prints the log that
// a real run then writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>
#include <regex>
#include <set>

#include "platform/base/code_page.h"
#include "run_harness_test_util.h"

namespace qm::e2e {
namespace {

using tools::ConferenceKind;

const tools::SampleBaseOptions kBase{.seed = 21, .message_bytes = 40 * 1024};

std::string WithRoot(std::string text, const Tree& tree) {
  const std::string root = tree.root().string();
  for (size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root);
  return text;
}

// Every conference the walk meets: named and not excluded.
std::vector<const tools::SampleConference*> Walked(const tools::SampleBase& base) {
  std::vector<const tools::SampleConference*> walked;
  for (const auto& c : base.conferences) {
    if (c.kind != ConferenceKind::kExcluded && c.kind != ConferenceKind::kUnnamed) {
      walked.push_back(&c);
    }
  }
  return walked;
}

// "conference 0 "Private Mail" (and 6 more conferences)" of a cause every walked one meets.
std::string AllWalked(const tools::SampleBase& base) {
  const auto walked = Walked(base);
  return "conference " + std::to_string(walked[0]->number) + " \"" + walked[0]->name + "\" (and " +
         std::to_string(walked.size() - 1) + " more conferences)";
}

// Every message path of CONFDESC.DAT moved to drive D:, which the tree does not map.
void MessagesOnDriveD(Tree& tree) {
  std::string confdesc = tree.Read(tools::SampleBase::kConfdesc);
  const std::string path = "C:\\WC\\MSGS\\";
  for (size_t at; (at = confdesc.find(path)) != std::string::npos;) confdesc[at] = 'D';
  tree.Write(tools::SampleBase::kConfdesc, confdesc);
}

// The date and time of a log's run header masked: two runs a minute apart write the same log
// otherwise.
std::string MaskedTime(const std::string& text) {
  return std::regex_replace(text, std::regex("run on [0-9-]+ at [0-9:]+"), "run on DATE at TIME");
}

// The tree's files, the times in the log and the error record masked.
std::map<std::string, std::string> Files(const Tree& tree) {
  std::map<std::string, std::string> files = tree.Snapshot();
  for (const char* name : {tools::SampleBase::kLogFile, tools::SampleBase::kErrorFile}) {
    auto file = files.find(name);
    if (file == files.end()) continue;
    file->second = std::regex_replace(MaskedTime(file->second),
                                      std::regex("occurred at: [0-9:]+ on [0-9-]+"), "occurred at");
  }
  return files;
}

const std::string kNothingScanned =
    "quillmark: warning: the conference walk: checked no message file: every conference was "
    "excluded, locked or without a message file (check CONFDESC.DAT's message paths, EXCLUDE= "
    "and QUILLMARK_DRIVES)\n";

struct SetUpCase {
  const char* name;
  std::function<void(Tree&)> change;
  int status;          // with QUILLMARK_FAILURE_STATUS=3 and QUILLMARK_WARNING_STATUS=4
  std::string errors;  // {root} stands for drive C's root
};

TEST(UnattendedRun, EachFailedOrMistakenSetUpIsToldOnStandardError) {
  const Tree plain(kBase);
  const std::string all_walked = AllWalked(plain.base());
  const std::string words = "C:\\QM\\DATA\\WORDS.TXT";
  const SetUpCase kCases[] = {
      // A warning, not a failure: the walk passes the conferences over as it always did.
      {"message paths on a drive that is not mapped", MessagesOnDriveD, 4,
       "quillmark: warning: " + all_walked +
           ": D:\\WC\\MSGS\\ is on drive D:, which QUILLMARK_DRIVES does not map; its messages "
           "are passed over (add D=DIRECTORY to QUILLMARK_DRIVES)\n" +
           kNothingScanned},
      {"the data directory on a drive that is not mapped",
       [](Tree& t) {
         t.Write(tools::SampleBase::kConfigFile, "DATAPATH=D:\\DATA\r\nWORDFILE=WORDS.TXT\r\n");
       },
       3,
       "quillmark: run failed: D:\\DATA\\WORDS.TXT - not found ... nothing done. -- "
       "D:\\DATA\\WORDS.TXT: drive D: is not mapped by QUILLMARK_DRIVES\n"},
      {"a read-only message file",
       [](Tree& t) {
         fs::permissions(t.root() / "WC/MSGS/MSG1.DAT", fs::perms::owner_write,
                         fs::perm_options::remove);
       },
       3,
       "quillmark: run failed: ECode error: 261, Element: 12 (DOS error 5: access denied) -- "
       "conference 1 \"" +
           plain.base().conferences[1].name +
           "\", C:\\WC\\MSGS\\MSG1.DAT "
           "({root}/WC/MSGS/MSG1.DAT): permission denied (the file is read-only)\n"},
      {"a missing word file", [](Tree& t) { t.Remove(tools::SampleBase::kWordFile); }, 3,
       "quillmark: run failed: " + words + " - not found ... nothing done. -- " + words +
           " ({root}/QM/DATA/WORDS.TXT): no such file or directory\n"},
      {"a word file with a byte-order mark",
       [](Tree& t) {
         t.Write(tools::SampleBase::kWordFile,
                 "\xEF\xBB\xBF" + t.Read(tools::SampleBase::kWordFile));
       },
       4,
       "quillmark: warning: the word file " + words +
           ": starts with a UTF-8 byte-order mark, "
           "which becomes part of its first word, so that word never matches; save the file "
           "without it, in code page 437\n"},
      {"a word file in UTF-8, with a tab",
       [](Tree& t) {
         t.Write(tools::SampleBase::kWordFile, t.Read(tools::SampleBase::kWordFile) +
                                                   "caf\xC3\xA9\r\nna\xC3\xAFve\r\nrats\t\r\n");
       },
       4,
       "quillmark: warning: the word file " + words +
           " (line 13, and 1 more line): holds "
           "UTF-8 text: message texts are code page 437, so those words never match; convert the "
           "file (iconv -f UTF-8 -t CP437)\n"
           "quillmark: warning: the word file " +
           words +
           " (line 15, a tab): holds a tab or "
           "control byte in a word: a word is its whole line, that byte included, so it matches "
           "only where a message has the same byte; remove it\n"},
      {"a missing MAKEWILD.DAT", [](Tree& t) { t.Remove(tools::SampleBase::kMakewild); }, 3,
       "quillmark: run failed: Unable to locate MAKEWILD.DAT in the DOS path. | ECode error: "
       "258, Element: 1000 (DOS error 2: file not found) -- MAKEWILD.DAT not found; searched "
       "WCHOME C:\\WC, the current directory C:\\QM, PATH C:\\QM\n"},
      {"the message directory missing on the host",
       [](Tree& t) { fs::rename(t.root() / "WC/MSGS", t.root() / "WC/MSGS.OLD"); }, 4,
       "quillmark: warning: " + all_walked +
           ": C:\\WC\\MSGS\\ does not exist on the host "
           "({root}/WC has no directory MSGS); its messages are passed over (correct the message "
           "path or QUILLMARK_DRIVES)\n" +
           kNothingScanned},
      {"an empty word file", [](Tree& t) { t.Write(tools::SampleBase::kWordFile, ""); }, 4,
       "quillmark: warning: the word file " + words +
           ": holds no word: nothing can be replaced (write one word a line)\n"},
      {"a message file that ends inside its last message",
       [](Tree& t) {
         const std::string bytes = t.Read("WC/MSGS/MSG1.DAT");
         t.Write("WC/MSGS/MSG1.DAT", bytes.substr(0, bytes.size() - 100));
       },
       0,
       "quillmark: warning: conference 1 \"" + plain.base().conferences[1].name +
           "\": C:\\WC\\MSGS\\MSG1.DAT ({root}/WC/MSGS/MSG1.DAT) ends inside its last "
           "message (number 7), 100 bytes before its end: a node may have been writing it; if "
           "the next run says the same, the file is damaged (restore it from a backup or "
           "repair it with the BBS's own tools)\n"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    Tree told(kBase);
    row.change(told);
    told.env()["QUILLMARK_FAILURE_STATUS"] = "3";
    told.env()["QUILLMARK_WARNING_STATUS"] = "4";
    const RunResult run = told.Run();
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.errors, WithRoot(row.errors, told));

    // Without the warnings the same run leaves the same screen and files; a failure is still
    // told.
    Tree quiet(kBase);
    row.change(quiet);
    quiet.env()["QUILLMARK_FAILURE_STATUS"] = "3";
    quiet.env()["QUILLMARK_WARNING_STATUS"] = "4";
    quiet.env()["QUILLMARK_WARNINGS"] = "off";
    const RunResult silent = quiet.Run();
    // Silenced warnings still give the warning status.
    EXPECT_EQ(silent.status, row.status);
    EXPECT_EQ(silent.errors, row.status == 3 ? WithRoot(row.errors, quiet) : "");
    EXPECT_EQ(silent.screen, run.screen);
    EXPECT_TRUE(Files(quiet) == Files(told));
  }
}

TEST(UnattendedRun, AStopSignalKeepsItsStatusAfterAFailure) {
  // The missing word file's end pauses 5 seconds; a SIGTERM ends the pause and the run.
  Tree tree(kBase);
  tree.Remove(tools::SampleBase::kWordFile);
  tree.env()["QUILLMARK_FAILURE_STATUS"] = "3";
  const fs::path out = tree.root() / "../stop.out";
  const fs::path err = tree.root() / "../stop.err";
  const std::string command = tree.Command(out, err);
  ASSERT_FALSE(command.empty());
  const int raw = std::system(
      ("timeout --preserve-status -s TERM 2 sh -c " + ShellQuote(command + " </dev/null")).c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 128 + SIGTERM);
  EXPECT_EQ(testing::ReadHostFile(err).rfind("quillmark: run failed: ", 0), 0u);
}

// Every file and directory under `root` with its bytes and its modification time.
struct HostEntry {
  std::string bytes;
  int64_t mtime_ns = 0;
  bool operator==(const HostEntry&) const = default;
};
std::map<std::string, HostEntry> HostTree(const fs::path& root) {
  std::map<std::string, HostEntry> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    HostEntry& e = entries[fs::relative(entry.path(), root).string()];
    e.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    if (entry.is_regular_file()) e.bytes = testing::ReadHostFile(entry.path());
  }
  return entries;
}

// The parts of a dry run's standard output: the screen, the printed log, the change lines.
struct DryRunOutput {
  std::vector<std::string> screen;
  std::vector<std::string> log;
  std::map<std::string, std::string> changes;  // relative host path -> what
};

DryRunOutput Parse(const RunResult& run, const fs::path& root) {
  DryRunOutput parsed;
  int part = 0;
  for (const std::string& line : run.Rows()) {
    if (line.rfind("==== Dry run:", 0) == 0) {
      part = 1;
    } else if (line.rfind("---- The replacement log", 0) == 0) {
      part = 2;
    } else if (line.rfind("---- The host files", 0) == 0) {
      part = 3;
    } else if (line.rfind("---- ", 0) == 0) {
      part = 4;  // each replacement with its line, and the counts per word
    } else if (part == 0) {
      parsed.screen.push_back(line);
    } else if (part == 2) {
      parsed.log.push_back(MaskedTime(line));
    } else if (part == 3 && line != "(none)") {
      const size_t colon = line.find(": ");
      parsed.changes[fs::relative(line.substr(0, colon), root).string()] = line.substr(colon + 2);
    }
  }
  return parsed;
}

// A log's lines as UTF-8, as the dry run prints them.
std::vector<std::string> LogLines(const std::string& cp437) {
  std::vector<std::string> lines;
  for (const std::string& line : testing::Lines(cp437))
    lines.push_back(MaskedTime(platform::Utf8(line)));
  return lines;
}

size_t BytesDiffering(const std::string& a, const std::string& b) {
  size_t n = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i] ? 1 : 0;
  return n;
}

TEST(UnattendedRun, ADryRunChangesNothingAndPrintsTheLogThatARealRunWrites) {
  for (const bool names_log : {true, false}) {
    SCOPED_TRACE(names_log ? "LOGFILE= given" : "no LOGFILE=");
    const tools::SampleBaseOptions options{.seed = 8, .message_bytes = 120 * 1024};
    Tree dry(options);
    if (!names_log) {
      const std::string config = dry.Read(tools::SampleBase::kConfigFile);
      const std::string log_line = "LOGFILE=QUILLMAR.LOG\r\n";
      ASSERT_NE(config.find(log_line), std::string::npos);
      dry.Write(tools::SampleBase::kConfigFile,
                config.substr(0, config.find(log_line)) +
                    config.substr(config.find(log_line) + log_line.size()));
    }
    const auto before = HostTree(dry.root());
    const RunResult preview = dry.Run("kkkkkkkk", "--dry-run");
    EXPECT_EQ(preview.status, 0);
    EXPECT_EQ(preview.errors, "");
    EXPECT_TRUE(HostTree(dry.root()) == before) << "the dry run changed the host";
    const DryRunOutput printed = Parse(preview, dry.root());

    // A real run on a copy of the same base: the same screen, and the log the dry run printed.
    Tree real(options);
    const auto original = real.Snapshot();
    const RunResult run = real.Run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(printed.screen, run.Rows());
    const std::string log = real.Read(tools::SampleBase::kLogFile);
    EXPECT_GT(printed.log.size(), 10u);
    EXPECT_EQ(printed.log, LogLines(log));

    // One line for each host file the real run changed, with the bytes it changed.
    std::map<std::string, std::string> changed;
    for (const auto& [name, bytes] : real.Snapshot()) {
      auto was = original.find(name);
      if (was == original.end()) {
        changed[name] = "created, " + std::to_string(bytes.size()) + " bytes";
      } else if (was->second != bytes) {
        changed[name] = std::to_string(BytesDiffering(was->second, bytes)) + " bytes changed";
      }
    }
    if (!names_log) changed.erase(tools::SampleBase::kLogFile);
    EXPECT_EQ(printed.changes, changed);
  }
}

TEST(UnattendedRun, ADryRunAfterARealRunShowsTheMarksRotated) {
  Tree tree({.seed = 8, .message_bytes = 40 * 1024});
  ASSERT_EQ(tree.Run().status, 0);
  const auto before = HostTree(tree.root());
  const std::string marks = tree.Read(tools::SampleBase::kMarks);
  const size_t log_size = tree.Read(tools::SampleBase::kLogFile).size();
  const RunResult preview = tree.Run("kkkkkkkk", "--dry-run");
  EXPECT_EQ(preview.status, 0);
  EXPECT_TRUE(HostTree(tree.root()) == before) << "the dry run changed the host";
  const DryRunOutput printed = Parse(preview, tree.root());

  // The second night as a real run makes it: the marks move to QUILLMAR.TMP, a fresh
  // QUILLMAR.DAT holds the same marks, the log grows by one section, no message file changes.
  ASSERT_EQ(tree.Run().status, 0);
  ASSERT_EQ(tree.Read(tools::SampleBase::kMarks), marks);
  const std::map<std::string, std::string> expected{
      {tools::SampleBase::kMarks,
       "written anew with the same " + std::to_string(marks.size()) + " bytes"},
      {tools::SampleBase::kOldMarks, "renamed from QUILLMAR.DAT"},
      {tools::SampleBase::kLogFile,
       std::to_string(tree.Read(tools::SampleBase::kLogFile).size() - log_size) + " bytes added"},
  };
  EXPECT_EQ(printed.changes, expected);
}

}  // namespace
}  // namespace qm::e2e
