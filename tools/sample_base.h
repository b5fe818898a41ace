// Sample BBS trees for the demo, the end-to-end tests and the benchmarks: a Wildcat! 4.x home
// directory with MAKEWILD.DAT, CONFDESC.DAT and message files that look like the BBS's own,
// and beside it a QUILLMARK directory with QUILLMAR.CFG, a word file and a log.
//
// Layout under the root (the root stands for drive C:):
//   WC\MAKEWILD.DAT              version "4.10", file areas and highest conference number
//   WC\CONFDESC.DAT              one record per conference, name at 0, message path at 532
//   WC\MSGS\MSGn.DAT, MSGn.IX    the conferences' messages and their index (or MSGS\ on a
//                                drive of their own, see messages_drive)
//   WC\MSGLOCK\n.LCK             the lock file of the locked conference
//   QM\QUILLMAR.CFG              DATAPATH=C:\QM\DATA, WORDFILE=WORDS.TXT, LOGFILE=QUILLMAR.LOG,
//                                EXCLUDE= the excluded conference
//   QM\DATA\WORDS.TXT            the censor words, one a line
// The program runs with WCHOME=C:\WC and C:\QM as its current directory.
//
// The same seed and options always give the same bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::tools {

struct SampleBaseOptions {
  uint32_t seed = 1;
  // About this many bytes of message files in all (never fewer than one message a conference).
  uint64_t message_bytes = 256 * 1024;
  // Censor words in the word file (1 to 1,000); the first ones are readable words, the rest
  // made-up ones.
  int words = 12;
  // Conferences that hold messages besides the mail conference 0; more are added when the
  // messages would not fit 30,000 to a conference.
  int content_conferences = 4;
  int max_file_areas = 20;
  // The message files on a drive of their own, as many BBSes keep them: MSGS\ under
  // `messages_root`, which stands for drive `messages_drive`, and CONFDESC.DAT naming them as
  // LETTER:\MSGS\. 0: in WC\MSGS\ on drive C.
  char messages_drive = 0;
  std::filesystem::path messages_root{};
};

enum class ConferenceKind {
  kScanned,      // has a message file and is censored
  kLocked,       // has a message file and a lock file
  kExcluded,     // has a message file and is named in EXCLUDE=
  kUnnamed,      // a record with an empty name: no conference
  kMissingFile,  // a named conference whose message file does not exist
};

struct SampleConference {
  int number = 0;
  std::string name;
  ConferenceKind kind = ConferenceKind::kScanned;
  // Relative to the root, "WC/MSGS/MSG1.DAT", or an absolute path on a drive of its own; empty
  // when none.
  std::string message_file;
  int messages = 0;        // headers written, old copies included
  int highest_number = 0;  // highest message number of a live header
};

struct SampleBase {
  std::filesystem::path root;
  std::vector<std::string> words;  // as written in the word file
  std::vector<SampleConference> conferences;
  int max_conference_number = 0;
  int record_length = 0;  // of CONFDESC.DAT
  uint64_t message_bytes = 0;

  // The DOS names the program is pointed at.
  static constexpr const char* kHome = "C:\\WC";
  static constexpr const char* kCurrentDirectory = "QM";  // on drive C
  // Host paths relative to the root.
  static constexpr const char* kDataDir = "QM/DATA";
  static constexpr const char* kLogFile = "QM/QUILLMAR.LOG";
  static constexpr const char* kErrorFile = "QM/QUILLMAR.ERR";
  static constexpr const char* kConfigFile = "QM/QUILLMAR.CFG";
  static constexpr const char* kWordFile = "QM/DATA/WORDS.TXT";
  static constexpr const char* kMakewild = "WC/MAKEWILD.DAT";
  static constexpr const char* kConfdesc = "WC/CONFDESC.DAT";
  static constexpr const char* kMarks = "QM/DATA/QUILLMAR.DAT";
  static constexpr const char* kOldMarks = "QM/DATA/QUILLMAR.TMP";

  const SampleConference* Find(ConferenceKind kind) const;
};

// Writes the tree under `root` (created when missing; files of an earlier tree are replaced).
SampleBase WriteSampleBase(const std::filesystem::path& root, const SampleBaseOptions& options);

// One message header as the BBS writes it (348 bytes), for tests that build their own files.
struct SampleHeader {
  bool old_copy = false;
  uint16_t number = 1;
  std::string sender = "SYSOP";
  std::string recipient = "ALL";
  std::string subject;
  uint16_t flags = 0;
  uint16_t net_attribute = 0;
  uint16_t text_length = 0;
  uint16_t date = 34787;
  uint32_t time = 1;
};
std::string EncodeHeader(const SampleHeader& header);

// The MAKEWILD.DAT bytes of a BBS of version `version` ("4.10", "3.30") with its two counts
// where that version keeps them.
std::string EncodeMakewild(const std::string& version, uint16_t file_areas,
                           uint16_t max_conference);

inline constexpr int kHeaderBytes = 348;
inline constexpr uint16_t kFlagPrivate = 0x0001;
inline constexpr uint16_t kFlagDeleted = 0x0200;

}  // namespace qm::tools
