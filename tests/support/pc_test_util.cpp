/*
 * Builds an emulated PC over a temporary host directory and makes it current. The TestPc
 * constructor sets up the optional bottom drives once; Build then makes the directories, fills the
 * machine's configuration from the options, creates the devices and the machine, and puts the
 * machine in use. The devices are handed over to the machine and TestPc keeps plain pointers to
 * them, so a reference fetched from an accessor before Restart must not be used after it.
 */
#include "pc_test_util.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qm::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "qm-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // mkdtemp has written the real name over the X's in pattern.
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Files a test made read-only must not keep the tree alive.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // The rights are added before increment steps into the entry, so a directory the test had
    // closed can still be listed and emptied.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

void TempDir::WriteFile(const std::string& relative, const std::string& bytes) const {
  fs::path target = path_ / relative;
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::ReadFile(const std::string& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool TempDir::Exists(const std::string& relative) const { return fs::exists(path_ / relative); }

void TempDir::MakeDir(const std::string& relative) const {
  fs::create_directories(path_ / relative);
}

// Unlike the destructor, this adds no rights first and throws when an entry cannot be removed.
void TempDir::Clear() const {
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
    fs::remove_all(entry.path());
  }
}

TestPc::TestPc(TestPcOptions options) : options_(std::move(options)) {
  // Made here and not in Build, so that the same bottom drive serves the machines before and after
  // a Restart.
  if (options_.host_faulty_drive) {
    platform::Drive* below = options_.host;
    if (below == nullptr) {
      host_drive_ = std::make_unique<platform::PosixDrive>();
      below = host_drive_.get();
    }
    host_faulty_drive_ = std::make_unique<platform::FaultyDrive>(*below);
  }
  Build();
}

void TestPc::Restart() {
  // use_ was made from a reference to the machine, so it goes first; both are gone before Build
  // starts the next machine over the same files.
  use_.reset();
  machine_.reset();
  Build();
}

void TestPc::Build() {
  const TestPcOptions& options = options_;
  if (!options.current_directory.empty()) {
    std::string host = options.current_directory;
    // For the host "WC\SUB" becomes "WC/SUB"; the configuration below still gets the DOS form.
    for (char& c : host) {
      if (c == '\\') c = '/';
    }
    dir_.MakeDir(host);
  }
  for (const auto& [letter, sub] : options.extra_drives) dir_.MakeDir(sub);
  platform::MachineConfig config;
  config.adapter = options.adapter;
  config.rows = options.rows;
  config.hercules_memory_after_config = options.hercules_memory_after_config;
  config.dos.drives.push_back({'C', dir_.path()});
  for (const auto& [letter, sub] : options.extra_drives) {
    config.dos.drives.push_back({letter, dir_.path() / sub});
  }
  config.dos.current_drive = 'C';
  config.dos.current_directory = options.current_directory;
  config.dos.version_major = options.dos_major;
  config.dos.version_minor = options.dos_minor;
  config.dos.path = options.path;
  config.dos.wchome = options.wchome;
  config.journal = options.journal;
  config.gather_bytes = options.gather_bytes;
  config.host = host_faulty_drive_ ? host_faulty_drive_.get() : options.host;
  // The caller gets ownership of the drive; the plain pointer noted here is what faulty_drive()
  // and faults() hand out, and the next machine's drive replaces it.
  config.inserted_drives.push_back([this](platform::Drive& below) {
    auto drive = std::make_unique<platform::FaultyDrive>(below);
    faulty_drive_ = drive.get();
    return drive;
  });
  auto keyboard = std::make_unique<platform::ScriptedKeyboard>();
  auto clock = std::make_unique<platform::VirtualClock>(options.start_ticks, options.ticks_per_read,
                                                        options.date);
  auto speaker = std::make_unique<platform::RecordingSpeaker>();
  // Taken before the moves below, which leave the local pointers null.
  keyboard_ = keyboard.get();
  clock_ = clock.get();
  speaker_ = speaker.get();
  machine_ = std::make_unique<platform::Machine>(config, std::move(keyboard), std::move(clock),
                                                 std::move(speaker));
  use_ = std::make_unique<platform::UseMachine>(*machine_);
}

TestPc::~TestPc() = default;

std::unique_ptr<platform::Machine> ScriptedMachine(const platform::MachineConfig& config) {
  return std::make_unique<platform::Machine>(config, std::make_unique<platform::ScriptedKeyboard>(),
                                             std::make_unique<platform::VirtualClock>(),
                                             std::make_unique<platform::RecordingSpeaker>());
}

}  // namespace qm::testing
