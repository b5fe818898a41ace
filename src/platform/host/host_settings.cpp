// ReadHostSettings: the launcher's environment variables, each checked before the emulated PC
// starts. (The host session is in host_session.cpp.)
#include "platform/host/host_settings.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/text.h"
#include "platform/dos/environment.h"

namespace qm::platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDrivesVariable = "QUILLMARK_DRIVES";
// Stands in only when the variable is not set. A variable set to nothing is parsed as it is and
// refused, since its one empty entry has no "=".
constexpr const char* kDefaultDrives = "C=/";
// DOS keeps a current directory of at most this many characters, drive and "\" included.
constexpr size_t kMaxCurrentDirectory = 63;
// Above this the shell's own meanings begin (126 cannot run, 127 not found, 128 + n signals).
constexpr int kHighestFailureStatus = 125;

// Gives every refusal the same shape, the setting as the user wrote it and then the reason, e.g.
// "QUILLMARK_ROWS=30: a VGA shows 25, 43 or 50 rows".
std::string Unusable(std::string_view variable, std::string_view value, std::string_view why) {
  std::string line(variable);
  line += "=";
  line += value;
  line += ": ";
  line += why;
  return line;
}

// The mapped drives of `value`; false with `error` set when one cannot be used.
bool ParseDrives(std::string_view value, const fs::path& host_cwd,
                 std::vector<DriveMapping>& drives, std::string& error) {
  size_t begin = 0;
  // "<=" lets the empty entry after a trailing ";" be seen: "C=/;" has four characters, so the
  // second round starts at 4 with nothing left and stops. After a last entry `begin` is the size
  // plus one, which ends the loop. An empty entry anywhere else, as in "C=/;;D=/x", goes on to the
  // "=" check and is refused.
  while (begin <= value.size()) {
    size_t end = value.find(';', begin);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view entry = value.substr(begin, end - begin);
    const bool last = end == value.size();
    begin = end + 1;
    if (entry.empty() && last && !drives.empty()) break;  // a trailing ";"
    // The first "=" splits the entry, so a directory name may itself hold "=", but not ";", which
    // has already ended the entry.
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      error = Unusable(kDrivesVariable, value,
                       "drive entry \"" + std::string(entry) + "\" has no \"=\"");
      return false;
    }
    const std::string_view letter = entry.substr(0, equals);
    const std::string_view directory = entry.substr(equals + 1);
    if (letter.size() != 1 || !((UpperCased(letter[0]) >= 'A' && UpperCased(letter[0]) <= 'Z'))) {
      error =
          Unusable(kDrivesVariable, value, "\"" + std::string(letter) + "\" is not a drive letter");
      return false;
    }
    // Upper case from here on, so that "c=/a;C=/b" is caught below as one drive given twice.
    const char drive = UpperCased(letter[0]);
    if (directory.empty()) {
      error = Unusable(kDrivesVariable, value, std::string("drive ") + drive + " has no directory");
      return false;
    }
    for (const DriveMapping& known : drives) {
      if (known.letter == drive) {
        error = Unusable(kDrivesVariable, value, std::string("drive ") + drive + " is given twice");
        return false;
      }
    }
    fs::path root(directory);
    // Relative roots start from the directory handed in, not from the process's own, so a caller
    // may pass a different one.
    if (root.is_relative()) root = host_cwd / root;
    std::error_code ec;
    // Resolves symbolic links and requires the path to exist. FindCurrentDirectory compares the
    // roots with a resolved current directory, and a root kept with a link in it would not match.
    // A path that exists but is a regular file leaves `ec` clear, which is why `!ec` counts as
    // missing below.
    fs::path canonical = fs::canonical(root, ec);
    if (ec || !fs::is_directory(canonical, ec)) {
      // A directory that is missing, or is not one, is a mistake in the setting; any other
      // answer of the host is told as it is, never as a missing directory.
      const bool missing =
          !ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
      error =
          Unusable(kDrivesVariable, value,
                   std::string("drive ") + drive +
                       (missing ? ": no directory " + root.string()
                                : ": " + root.string() + " cannot be reached: " + ec.message()));
      return false;
    }
    drives.push_back(DriveMapping{drive, canonical});
  }
  return true;
}

// Whether `path` is `root` or lies below it, component by component.
bool Contains(const fs::path& root, const fs::path& path) {
  // Whole components are compared, so "/srv/bbs" does not hold "/srv/bbs2" as a plain prefix test
  // would say. `path` may run out first, hence the end test before `p` is read.
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == path.end() || *r != *p) return false;
  }
  return true;
}

// Counts the root "/" as a component of its own: "/" is 1, "/srv/bbs" is 3. Roots that hold the
// same path are prefixes of one another, so the deeper one is the more specific.
size_t Depth(const fs::path& path) {
  return static_cast<size_t>(std::distance(path.begin(), path.end()));
}

// The DOS current drive and directory: the host's current directory on the mapped drive
// whose root holds it, the longest root winning.
bool FindCurrentDirectory(std::string_view drives_value, const fs::path& host_cwd, DosConfig& dos,
                          std::string& error) {
  std::error_code ec;
  fs::path cwd = fs::canonical(host_cwd, ec);
  // A directory the host cannot resolve is still tried, tidied by its text alone.
  if (ec) cwd = host_cwd.lexically_normal();
  const DriveMapping* best = nullptr;
  for (const DriveMapping& drive : dos.drives) {
    // With C=/ and D=/srv/bbs, the directory /srv/bbs/wc lies under both and becomes D:\WC. The
    // strict ">" leaves the drive named first in charge when two have the same root.
    if (Contains(drive.root, cwd) && (best == nullptr || Depth(drive.root) > Depth(best->root))) {
      best = &drive;
    }
  }
  if (best == nullptr) {
    error = Unusable(kDrivesVariable, drives_value,
                     "the current directory " + cwd.string() + " lies on no mapped drive");
    return false;
  }
  std::string directory;
  // When the current directory is the root itself the relative path is ".", which is skipped.
  // `directory` then stays empty and means the drive's root; it never begins with a "\".
  for (const fs::path& part : cwd.lexically_relative(best->root)) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (!directory.empty()) directory += '\\';
    for (char c : name) directory += UpperCased(c);
  }
  // Built only to be measured and shown: the drive, colon and "\" take three characters, which
  // leaves 60 for `directory`.
  const std::string shown = std::string(1, best->letter) + ":\\" + directory;
  if (shown.size() > kMaxCurrentDirectory) {
    error = Unusable(kDrivesVariable, drives_value,
                     "the current directory " + shown + " is longer than " +
                         std::to_string(kMaxCurrentDirectory) + " characters");
    return false;
  }
  // Set only after the checks have passed, so a failure leaves both fields as they were.
  dos.current_drive = best->letter;
  dos.current_directory = directory;
  return true;
}

// Takes exactly one digit, a point and two digits: "6.22" gives 6 and 22, "3.30" gives 3 and 30,
// while "3.3" and "10.00" are refused. Both results stay untouched on failure.
bool ParseDosVersion(std::string_view value, uint8_t& major, uint8_t& minor) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (value.size() != 4 || value[1] != '.' || value[0] < '2' || value[0] > '9' ||
      !digit(value[2]) || !digit(value[3])) {
    return false;
  }
  major = static_cast<uint8_t>(value[0] - '0');
  minor = static_cast<uint8_t>((value[2] - '0') * 10 + (value[3] - '0'));
  return true;
}

// An exit status setting `variable`, 0 to 125, into `status` when it is set.
bool ReadStatus(const std::function<const char*(const char*)>& getenv, const char* variable,
                int& status, std::string& error) {
  const char* set = getenv(variable);
  // Not being set is no failure: `status` keeps the default it came with.
  if (set == nullptr) return true;
  const std::string_view text = set;
  // Digits alone are let through, so a sign or a blank is refused, and at most three of them, so
  // std::stoi cannot overflow or throw. "007" is read as 7; an empty value becomes -1 and is
  // refused below.
  const bool digits = !text.empty() && text.size() <= 3 &&
                      text.find_first_not_of("0123456789") == std::string_view::npos;
  const int value = digits ? std::stoi(std::string(text)) : -1;
  if (value < 0 || value > kHighestFailureStatus) {
    error = Unusable(variable, text, "not an exit status from 0 to 125");
    return false;
  }
  status = value;
  return true;
}

}  // namespace

// The match is exact, upper and lower case included.
bool IsSettingName(const std::string& name) {
  for (const char* known : kSettingNames) {
    if (name == known) return true;
  }
  return false;
}

// Stops at the first setting that cannot be used, with `error` telling which and why. The order
// matters: the current directory needs the drives, and the rows need the adapter. Most variables
// that are not set leave the default already in `settings`.
std::optional<HostSettings> ReadHostSettings(const std::function<const char*(const char*)>& getenv,
                                             const fs::path& host_cwd, std::string& error) {
  HostSettings settings;
  DosConfig& dos = settings.machine.dos;

  const char* drives = getenv(kDrivesVariable);
  const std::string drives_value = drives != nullptr ? drives : kDefaultDrives;
  if (!ParseDrives(drives_value, host_cwd, dos.drives, error)) return std::nullopt;
  if (dos.drives.empty()) {
    error = Unusable(kDrivesVariable, drives_value, "no drive is mapped");
    return std::nullopt;
  }
  if (!FindCurrentDirectory(drives_value, host_cwd, dos, error)) return std::nullopt;

  // A variable set to nothing is kept as an empty string, which differs from one that is not set.
  if (const char* wchome = getenv("WCHOME")) dos.wchome = std::string(wchome);
  if (const char* path = getenv("QUILLMARK_PATH")) dos.path = std::string(path);
  // The environment block holds "PATH=...", "WCHOME=..." and the program's name; the
  // variables must leave room for it.
  const size_t block = kEnvironmentBytes;
  if (EnvironmentBytes(EnvironmentStrings(dos.path, dos.wchome), dos.program_name) > block) {
    // The one to blame is PATH when it does not fit alone, else WCHOME, which comes after it.
    const bool path_too_long =
        dos.path &&
        EnvironmentBytes(EnvironmentStrings(dos.path, std::nullopt), dos.program_name) > block;
    const char* variable = path_too_long || !dos.wchome ? "QUILLMARK_PATH" : "WCHOME";
    const std::string& value = path_too_long || !dos.wchome ? *dos.path : *dos.wchome;
    error = Unusable(variable, value,
                     "too long for the DOS environment of " + std::to_string(block) + " bytes");
    return std::nullopt;
  }

  if (const char* version = getenv("QUILLMARK_DOS_VERSION")) {
    if (!ParseDosVersion(version, dos.version_major, dos.version_minor)) {
      error = Unusable("QUILLMARK_DOS_VERSION", version,
                       "not a DOS version MAJOR.MINOR (2.00 to 9.99, e.g. 6.22)");
      return std::nullopt;
    }
  }

  MachineConfig& machine = settings.machine;
  if (const char* video = getenv("QUILLMARK_VIDEO")) {
    if (!ParseAdapter(video, machine.adapter)) {
      error = Unusable("QUILLMARK_VIDEO", video,
                       "unknown display adapter (vga, vga-mono, ega, ega-mono, cga, mda, "
                       "hercules)");
      return std::nullopt;
    }
  }

  // The adapter must be settled by now, as it decides which row counts are allowed. On the other
  // adapters QUILLMARK_ROWS is not even looked at, so a value that would be refused on a VGA
  // passes there and the screen has 25 rows.
  machine.rows = 25;
  const bool ega = machine.adapter == Adapter::kEga || machine.adapter == Adapter::kEgaMono;
  const bool vga = machine.adapter == Adapter::kVga || machine.adapter == Adapter::kVgaMono;
  if (const char* rows = getenv("QUILLMARK_ROWS"); rows != nullptr && (ega || vga)) {
    const std::string_view text = rows;
    // Compared as text, so "025" is refused. 50 is taken on a VGA alone.
    if (text == "25" || text == "43") {
      machine.rows = text == "25" ? 25 : 43;
    } else if (vga && text == "50") {
      machine.rows = 50;
    } else {
      error = Unusable("QUILLMARK_ROWS", text,
                       ega ? "an EGA shows 25 or 43 rows" : "a VGA shows 25, 43 or 50 rows");
      return std::nullopt;
    }
  }

  if (const char* screen = getenv("QUILLMARK_SCREEN")) {
    const std::string_view text = screen;
    if (text == "auto") {
      settings.screen = ScreenOutput::kAuto;
    } else if (text == "text") {
      settings.screen = ScreenOutput::kText;
    } else if (text == "none") {
      settings.screen = ScreenOutput::kNone;
    } else {
      error = Unusable("QUILLMARK_SCREEN", text, "not one of auto, text, none");
      return std::nullopt;
    }
  }
  // The "||" stops after a bad failure status, so its message is not overwritten by one about the
  // warning status.
  if (!ReadStatus(getenv, "QUILLMARK_FAILURE_STATUS", settings.failure_status, error) ||
      !ReadStatus(getenv, "QUILLMARK_WARNING_STATUS", settings.warning_status, error)) {
    return std::nullopt;
  }
  if (const char* warnings = getenv("QUILLMARK_WARNINGS")) {
    const std::string_view text = warnings;
    if (text != "on" && text != "off") {
      error = Unusable("QUILLMARK_WARNINGS", text, "not one of on, off");
      return std::nullopt;
    }
    settings.warnings = text == "on";
  }
  std::optional<JournalSettings> journal = ReadJournalSettings(getenv, host_cwd, error);
  if (!journal) return std::nullopt;
  settings.journal = std::move(*journal);
  // The machine keeps its own flag, the reverse of `off`; the two must agree. It is read from
  // `settings.journal` because `journal` has been moved from.
  settings.machine.journal = !settings.journal.off;
  if (const char* report = getenv("QUILLMARK_REPORT")) {
    // An empty name has to be caught before the join below, which would turn it into the current
    // directory.
    if (*report == '\0') {
      error = Unusable("QUILLMARK_REPORT", report, "names no file");
      return std::nullopt;
    }
    settings.report = fs::path(report);
    if (settings.report.is_relative()) settings.report = host_cwd / settings.report;
  }
  const char* term = getenv("TERM");
  // HostSession shows the screen as text when this is false and the setting is auto; an explicit
  // text or none is not affected.
  settings.terminal_draws = term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
  const char* no_color = getenv("NO_COLOR");
  // Any value that is not empty turns colours off, even "0".
  settings.colours = no_color == nullptr || *no_color == '\0';
  return settings;
}

}  // namespace qm::platform
