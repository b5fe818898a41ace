// An emulated PC for in-process tests: drive C over a fresh temporary directory, a faulty
// drive inserted under the DOS (and on request another at the bottom of the drive stack), a
// scripted keyboard, a virtual clock and a recording speaker, made current for the test's
// lifetime.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "faulty_drive_test_util.h"
#include "platform/dos/machine.h"
#include "scripted_devices_test_util.h"

namespace qm::testing {

// A temporary host directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

  // Host file helpers relative to the directory (parents created).
  void WriteFile(const std::string& relative, const std::string& bytes) const;
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void MakeDir(const std::string& relative) const;
  // Removes everything inside the directory; the directory itself stays.
  void Clear() const;

 private:
  std::filesystem::path path_;
};

struct TestPcOptions {
  platform::Adapter adapter = platform::Adapter::kVga;
  int rows = 25;
  bool hercules_memory_after_config = false;
  std::string current_directory;  // DOS form on drive C, e.g. "WC"; created when missing
  uint8_t dos_major = 6;
  uint8_t dos_minor = 22;
  std::optional<std::string> path;
  std::optional<std::string> wchome;
  uint32_t start_ticks = 9 * 65543;  // about 09:00
  uint32_t ticks_per_read = 1;
  platform::LocalDateTime date{2026, 12, 21, 9, 5, 0};
  // More drives beside C (letter, directory under the temporary root).
  std::vector<std::pair<char, std::string>> extra_drives;
  // A journal drive over the faulty drive; the test starts and finishes its journal.
  bool journal = false;
  // A drive of the test's at the bottom of the stack, over the host's (MachineConfig::host).
  platform::Drive* host = nullptr;
  // A second faulty drive at the very bottom of the stack, under the gathered writes (over
  // `host` when given, else over the host's own): its crash point and its change records meet
  // the writes, syncs and renames as the host gets them, in the host's order, so that a stop
  // there also loses what the drives above still hold, as a killed process would. The faults
  // of the inserted faulty drive keep counting the program's own calls.
  bool host_faulty_drive = false;
  // MachineConfig::gather_bytes.
  size_t gather_bytes = platform::GatheringDrive::kBufferBytes;
};

// Options for a test PC with the given display adapter.
inline TestPcOptions WithAdapter(platform::Adapter adapter, int rows = 25,
                                 bool hercules_memory_after_config = false) {
  TestPcOptions options;
  options.adapter = adapter;
  options.rows = rows;
  options.hercules_memory_after_config = hercules_memory_after_config;
  return options;
}

class TestPc {
 public:
  explicit TestPc(TestPcOptions options = {});
  ~TestPc();

  // A fresh emulated PC, as at power-on, over drive C as the host holds it now (the current
  // directory and the extra drives' directories made again if missing): memory, DOS and
  // devices start again; the files stay. Fuzz targets run every input on one drive this way
  // instead of making a directory each time.
  void Restart();

  TempDir& dir() { return dir_; }
  // Host path of drive C's root.
  const std::filesystem::path& c_root() const { return dir_.path(); }
  platform::Machine& machine() { return *machine_; }
  // The faulty drive between the program's drive stack and the DOS, and its list of faults.
  platform::FaultyDrive& faulty_drive() { return *faulty_drive_; }
  platform::Faults& faults() { return faulty_drive_->faults(); }
  // The faulty drive at the bottom of the stack (TestPcOptions::host_faulty_drive).
  platform::FaultyDrive& host_faulty_drive() { return *host_faulty_drive_; }
  platform::ScriptedKeyboard& keyboard() { return *keyboard_; }
  platform::VirtualClock& clock() { return *clock_; }
  platform::RecordingSpeaker& speaker() { return *speaker_; }

 private:
  void Build();

  TestPcOptions options_;
  TempDir dir_;
  // The bottom of the stack when asked for; they outlive the machine.
  std::unique_ptr<platform::PosixDrive> host_drive_;
  std::unique_ptr<platform::FaultyDrive> host_faulty_drive_;
  platform::ScriptedKeyboard* keyboard_;
  platform::VirtualClock* clock_;
  platform::RecordingSpeaker* speaker_;
  platform::FaultyDrive* faulty_drive_;
  std::unique_ptr<platform::Machine> machine_;
  std::unique_ptr<platform::UseMachine> use_;
};

// A machine of `config` with a scripted keyboard, a virtual clock and a recording speaker, and
// no drive inserted: a second program start that sees an earlier one only through its files.
std::unique_ptr<platform::Machine> ScriptedMachine(const platform::MachineConfig& config);

}  // namespace qm::testing
