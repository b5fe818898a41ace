// Fuzz target: CONFDESC.DAT, walked over a sample BBS tree (conferences 0 to 8 of the sample
// generator: scanned ones, conference 5 locked, 6 excluded, 7 without a name, 8 without its
// message file; an old high-water file with a line for each).
//
// Input:
//   0  2  MaxConferenceNumber: 1 + the number MOD 32,760 (little-endian)
//   2  2  MaxFileAreas: 1 + the number MOD 32,760, which sets the record length
//   4     CONFDESC.DAT
//
// Whatever the records say, the walk changes no file but the message files (only bytes to
// "*", never a length, never the locked or the excluded conference's file) and the files it
// owns. QUILLMAR.DAT rises by conference, holds only named, not excluded conferences whose
// record is whole, keeps the locked conference's old mark, and, after a walk that ended
// normally, holds every conference whose record names the sample's message path exactly and
// whose message file exists or that is locked; the ProgressLine ends at the conference the
// walk stopped at.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "censor/conference_walk.h"
#include "censor/message_scan.h"
#include "config/config_test_util.h"
#include "config/host_config.h"
#include "config/program_config.h"
#include "config/word_list.h"
#include "dos_services/word_store.h"
#include "fuzz_input_test_util.h"
#include "run_prediction_test_util.h"
#include "runtime/text_statements.h"
#include "sample_base.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using tools::ConferenceKind;
using tools::SampleBase;

constexpr int kLocked = 5;
constexpr int kExcluded = 6;
const char kMessagePath[] = "C:\\WC\\MSGS\\";

// The files the walk owns, which it may create and change.
bool OwnedByTheWalk(const std::string& relative) {
  return relative == SampleBase::kMarks || relative == SampleBase::kOldMarks ||
         relative == SampleBase::kLogFile || relative == SampleBase::kErrorFile;
}

struct Tree {
  std::map<std::string, std::string> files;  // relative path -> bytes
  std::map<int, int32_t> old_marks;
  std::vector<bool> has_message_file;  // by conference
};

std::map<std::string, std::string> ReadTree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), root).generic_string()] = testing::ReadHostFile(entry.path());
  }
  return files;
}

// The sample tree of the walk, made once.
const Tree& SampleTree() {
  static const Tree tree = [] {
    testing::TempDir dir;
    tools::SampleBaseOptions options;
    options.seed = 7;
    options.message_bytes = 12 * 1024;
    const SampleBase base = tools::WriteSampleBase(dir.path(), options);
    Tree made;
    made.files = ReadTree(dir.path());
    std::string marks;
    for (const tools::SampleConference& conference : base.conferences) {
      // Marks half-way, so that the walk scans the texts of the later messages only.
      const int32_t mark = conference.highest_number / 2;
      made.old_marks[conference.number] = mark;
      marks += " " + std::to_string(conference.number) + "  " + std::to_string(mark) + " \r\n";
      made.has_message_file.push_back(made.files.count(conference.message_file) != 0);
    }
    made.files[SampleBase::kMarks] = marks;
    return made;
  }();
  return tree;
}

// The files on drive C as the last run left them; empty before the first.
std::map<std::string, std::string> on_drive;

const std::map<std::string, std::string>& ReadDrive(testing::TestPc& pc) {
  on_drive = ReadTree(pc.c_root());
  return on_drive;
}

// Makes drive C hold `files` and nothing else, writing only what the last run changed.
void PutTree(testing::TestPc& pc, const std::map<std::string, std::string>& files) {
  if (on_drive.empty()) pc.dir().Clear();
  for (const auto& [name, bytes] : on_drive) {
    if (files.count(name) == 0) fs::remove(pc.c_root() / name);
  }
  for (const auto& [name, bytes] : files) {
    const auto now = on_drive.find(name);
    if (now == on_drive.end() || now->second != bytes) pc.dir().WriteFile(name, bytes);
  }
}

testing::TestPc& Pc() {
  static const std::unique_ptr<testing::TestPc> pc = [] {
    testing::TestPcOptions options;
    options.current_directory = SampleBase::kCurrentDirectory;
    return std::make_unique<testing::TestPc>(options);
  }();
  return *pc;
}

// The run's state as the configuration phases leave it for the walk of the sample tree.
void PrepareWalk(testing::TestPc& pc, int32_t max_conference, int32_t max_file_areas) {
  testing::FreshRunState();
  ResetConferenceWalkState();
  ResetWordListState();
  ResetMessageScanState();
  ResetWordStoreState();
  QM_FUZZ_CHECK(testing::CreateWordStoreAsStartUp(pc) == 0, "word store");
  BbsMajorVersion = 4;
  BbsHomeDirectory = "C:\\WC\\";
  MaxConferenceNumber = max_conference;
  MaxFileAreas = max_file_areas;
  DataDirectory = "C:\\QM\\DATA\\";
  WordFileName = "C:\\QM\\DATA\\WORDS.TXT";
  LogFileName = "QUILLMAR.LOG";
  LogEnabled = true;
  ExcludeText = std::to_string(kExcluded);
  ShareMode = 64;
}

std::string Grouped(int32_t value) {
  std::string digits = std::to_string(value);
  if (digits.size() > 3) digits.insert(digits.size() - 3, ",");
  return std::string(6 - std::min<size_t>(6, digits.size()), ' ') + digits;
}

struct Record {
  bool whole = false;
  bool named = false;
  bool sample_path = false;
};

Record RecordOf(const std::string& confdesc, int32_t conference, size_t length) {
  Record record;
  const size_t at = static_cast<size_t>(conference) * length;
  if (at + length > confdesc.size()) return record;
  record.whole = true;
  const auto name_length = static_cast<uint8_t>(confdesc[at]);
  record.named = name_length >= 1 && name_length <= 25;
  const std::string path = kMessagePath;
  record.sample_path = static_cast<uint8_t>(confdesc[at + 532]) == path.size() &&
                       confdesc.compare(at + 533, path.size(), path) == 0;
  return record;
}

void CheckMessageFile(const std::string& name, const std::string& before,
                      const std::string& after) {
  QM_FUZZ_CHECK(after.size() == before.size(), name + " changed its length");
  for (size_t i = 0; i < after.size(); ++i) {
    QM_FUZZ_CHECK(after[i] == before[i] || after[i] == '*',
                  name + " offset " + std::to_string(i) + " changed to another byte than *");
  }
}

void FuzzOne(const uint8_t* data, size_t size) {
  testing::FuzzInput input(data, size);
  const int32_t max_conference = 1 + input.Word() % 32760;
  const int32_t max_file_areas = 1 + input.Word() % 32760;
  const std::string confdesc = input.Rest();
  const Tree& tree = SampleTree();

  testing::TestPc& pc = Pc();
  std::map<std::string, std::string> expected_files = tree.files;
  expected_files[SampleBase::kConfdesc] = confdesc;
  PutTree(pc, expected_files);
  pc.Restart();
  PrepareWalk(pc, max_conference, max_file_areas);
  const testing::StepEnd end = testing::RunStep(pc, [] {
    WalkConferences();
    CloseAllFiles();
  });

  // Files: only the message files and the walk's own may change, and no other file appears.
  const std::map<std::string, std::string>& files = ReadDrive(pc);
  for (const auto& [name, bytes] : files) {
    if (OwnedByTheWalk(name)) continue;
    const auto before = expected_files.find(name);
    QM_FUZZ_CHECK(before != expected_files.end(), name + " appeared");
    const bool scannable = name.find("/MSG") != std::string::npos &&
                           name.find(".DAT") != std::string::npos &&
                           name.find("/MSG" + std::to_string(kLocked) + ".") == std::string::npos &&
                           name.find("/MSG" + std::to_string(kExcluded) + ".") == std::string::npos;
    if (scannable) {
      CheckMessageFile(name, before->second, bytes);
    } else {
      QM_FUZZ_CHECK(bytes == before->second, name + " changed");
    }
  }
  for (const auto& [name, bytes] : expected_files) {
    QM_FUZZ_CHECK(OwnedByTheWalk(name) || files.count(name) != 0, name + " disappeared");
  }
  const auto old_marks = files.find(SampleBase::kOldMarks);
  QM_FUZZ_CHECK(old_marks != files.end() && old_marks->second == tree.files.at(SampleBase::kMarks),
                "QUILLMAR.TMP is not the previous QUILLMAR.DAT");

  // QUILLMAR.DAT.
  const size_t length = static_cast<size_t>(ConferenceRecordLength(max_file_areas));
  const auto marks_file = files.find(SampleBase::kMarks);
  std::istringstream marks(marks_file == files.end() ? "" : marks_file->second);
  std::map<int32_t, int32_t> lines;
  int32_t conference = 0;
  int32_t mark = 0;
  int32_t previous = -1;
  while (marks >> conference >> mark) {
    const std::string line = "line " + std::to_string(conference) + " " + std::to_string(mark);
    QM_FUZZ_CHECK(conference > previous && conference <= max_conference, line + ": out of order");
    const Record record = RecordOf(confdesc, conference, length);
    QM_FUZZ_CHECK(record.whole && record.named && conference != kExcluded,
                  line + ": no such conference");
    if (conference == kLocked) {
      QM_FUZZ_CHECK(mark == tree.old_marks.at(kLocked), line + ": the locked mark changed");
    }
    QM_FUZZ_CHECK(mark >= 0 && mark <= 65535, line);
    lines[conference] = mark;
    previous = conference;
  }
  if (end.terminated) return;

  // A walk that ended normally: every whole record up to the first short one was visited.
  int32_t stopped = max_conference + 1;
  for (int32_t c = 0; c <= max_conference; ++c) {
    if (c == kExcluded) continue;
    const Record record = RecordOf(confdesc, c, length);
    if (!record.whole) {
      stopped = c;
      break;
    }
    if (!record.named || !record.sample_path) continue;
    const bool present = c < static_cast<int32_t>(tree.has_message_file.size()) &&
                         tree.has_message_file[static_cast<size_t>(c)];
    QM_FUZZ_CHECK((lines.count(c) != 0) == (present || c == kLocked),
                  "conference " + std::to_string(c) + (lines.count(c) ? " has" : " has no") +
                      " high-water line");
  }
  const std::string progress = pc.machine().screen.RowText(11);
  QM_FUZZ_CHECK(progress.size() >= 53 && progress.substr(47, 6) == Grouped(stopped),
                "progress line \"" + progress + "\", expected the walk to stop at " +
                    std::to_string(stopped));
}

}  // namespace
}  // namespace qm

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::FuzzOne(data, size);
  return 0;
}
