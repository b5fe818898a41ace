// Message files as the BBS writes them, and a harness that scans one on a fresh emulated PC and
// keeps everything the scan leaves behind: the file's bytes, the log, the high-water line, the
// totals, `element` and, after a fatal end, the failure rows of the screen. Tests and the
// benchmark only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "censor/conference_walk.h"
#include "censor/literal_scan_reference_test_util.h"
#include "censor/message_scan.h"
#include "censor/replacement_log.h"
#include "config/config_test_util.h"
#include "config/program_config.h"
#include "config/word_list.h"
#include "dos_services/word_store.h"
#include "faults_test_util.h"
#include "pc_test_util.h"
#include "platform/dos/machine.h"
#include "runtime/text_statements.h"

namespace qm::testing {

// One message: its header fields and its text. The header layout (348 bytes):
//   0 identity, 4 number, 6 sender, 92 recipient, 178 subject, 258 date written,
//   270 flags, 290 text length; every other byte 0.
struct TestMessage {
  uint16_t number = 1;
  std::string subject = "Re: the meeting";
  std::string text;
  uint16_t flags = 0;
  uint32_t identity = 0x001A1A1B;
  std::string sender = "JOHN SMITH";
  int32_t text_length = -1;     // the text's own length when negative
  int32_t subject_length = -1;  // the subject's own length when negative
};

inline void PutLittleEndian(std::string& bytes, size_t offset, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) {
    bytes[offset + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

inline void PutTextField(std::string& bytes, size_t offset, const std::string& text,
                         int32_t length_byte = -1) {
  bytes[offset] =
      static_cast<char>(length_byte < 0 ? text.size() : static_cast<size_t>(length_byte));
  bytes.replace(offset + 1, text.size(), text);
}

inline std::string MessageBytes(const TestMessage& message) {
  std::string header(kHeaderBlockSize, '\0');
  PutLittleEndian(header, 0, message.identity, 4);
  PutLittleEndian(header, 4, message.number, 2);
  PutTextField(header, 6, message.sender);
  PutTextField(header, 92, "ALL");
  PutTextField(header, 178, message.subject, message.subject_length);
  PutLittleEndian(header, 258, 34787, 2);
  PutLittleEndian(header, 270, message.flags, 2);
  const auto text_length =
      static_cast<uint32_t>(message.text_length < 0 ? message.text.size() : message.text_length);
  PutLittleEndian(header, 290, text_length, 2);
  return header + message.text;
}

inline std::string MessageFile(const std::vector<TestMessage>& messages) {
  std::string bytes;
  for (const TestMessage& message : messages) bytes += MessageBytes(message);
  return bytes;
}

struct ScanSetup {
  std::vector<Text> words;  // the word file's lines, upper-cased as the loader does
  std::string file;         // MSG5.DAT
  int32_t high_water_mark = 0;
  bool include_private = false;
  bool log = true;
  PassSearch search = &MultiWordPass;
  PrefilterMode prefilter = PrefilterMode::kVector;  // of MultiWordPass
  std::optional<platform::Fault> fault;
};

struct ScanResult {
  std::string file;
  std::string log;
  std::string high_water;
  RunTotalsRecord totals;
  int16_t element = 0;
  int16_t ecode = 0;
  bool terminated = false;
  std::array<std::string, 4> rows;
};

inline constexpr int16_t kScanConference = 5;
inline const Text kScanConferenceName = "GENERAL CHAT";

// The run-wide state that the scan reads, on `pc`: the word store created as start-up creates
// it and the words added as the loader adds them.
inline void PrepareScan(TestPc& pc, const ScanSetup& setup) {
  FreshRunState();
  ResetWordStoreState();
  ResetWordListState();
  ResetMessageScanState();
  ResetConferenceWalkState();
  CreateWordStoreAsStartUp(pc);
  element = 1;
  for (const Text& word : setup.words) {
    Text upper = word;
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    AddWord(upper);
  }
  IncludePrivate = setup.include_private;
  LogEnabled = setup.log;
}

template <PrefilterMode kPrefilter>
PassHit MultiWordPassIn(const uint8_t* block, int32_t length, const BlockEdges& edges,
                        bool after_hit) {
  return MultiWordPassWith(kPrefilter, block, length, edges, after_hit);
}

// The pass search `setup` asks for: its own, with the multi-word pass in the prefilter form it
// names.
inline PassSearch SearchOf(const ScanSetup& setup) {
  if (setup.search != &MultiWordPass) return setup.search;
  switch (setup.prefilter) {
    case PrefilterMode::kVector:
      return &MultiWordPass;
    case PrefilterMode::kNarrowVector:
      return &MultiWordPassIn<PrefilterMode::kNarrowVector>;
    case PrefilterMode::kPortable:
      return &MultiWordPassIn<PrefilterMode::kPortable>;
    case PrefilterMode::kOff:
      return &MultiWordPassIn<PrefilterMode::kOff>;
  }
  return &MultiWordPass;
}

// Scans MSG5.DAT of `setup` as the walk hands it over on `pc`, fresh and with an empty drive
// C, and returns what the scan left.
inline ScanResult ScanOn(TestPc& pc, const ScanSetup& setup) {
  PrepareScan(pc, setup);
  pc.dir().WriteFile("MSG5.DAT", setup.file);
  reference_message_file = pc.c_root() / "MSG5.DAT";
  HighWaterFile = OpenTextFile("C:\\QUILLMAR.DAT", platform::TextMode::kOutput);
  if (setup.log) LogFile = OpenTextFile("C:\\SCAN.LOG", platform::TextMode::kOutput);
  ErrorMessage = "Error reading C:\\MSG5.DAT";
  OpenMessageFile("C:\\MSG5.DAT");
  if (setup.fault) pc.faults().Inject(*setup.fault);

  ScanResult result;
  const StepEnd end = RunStep(pc, [&] {
    ScanMessageFile(kScanConference, kScanConferenceName, setup.high_water_mark, SearchOf(setup));
  });
  result.terminated = end.terminated;
  result.rows = end.rows;
  result.totals = RunTotals;
  result.element = element;
  result.ecode = ecode;
  pc.faults().Clear();
  if (!end.terminated) CloseAllFiles();
  result.file = pc.dir().ReadFile("MSG5.DAT");
  result.log = pc.dir().ReadFile("SCAN.LOG");
  result.high_water = pc.dir().ReadFile("QUILLMAR.DAT");
  return result;
}

// The same on a PC of its own.
inline ScanResult Scan(const ScanSetup& setup) {
  TestPc pc;
  return ScanOn(pc, setup);
}

}  // namespace qm::testing
