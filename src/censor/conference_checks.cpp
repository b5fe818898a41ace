#include "censor/conference_checks.h"

#include <map>
#include <optional>

#include "platform/base/code_page.h"
#include "platform/base/run_resets.h"
#include "platform/base/text.h"
#include "platform/dos/machine.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

using platform::Utf8;
using platform::Warning;
using platform::WarningGroup;

struct Conference {
  int32_t number = 0;
  std::string name;          // UTF-8
  std::string message_file;  // DOS name, code page 437
};

struct DirectoryCause {
  std::string key;  // the key its warning is counted under
  Warning warning;  // without the conference that met it first
};

std::optional<Conference> in_hand;
// Per message directory (drive and DOS directory, upper case): the cause of its warning, or
// none when the host has it.
std::map<std::string, std::optional<DirectoryCause>> directory_causes;
// A message file was walked to its end in this run.
bool scanned_any = false;

std::string ConferenceText(const Conference& c) {
  return "conference " + std::to_string(c.number) + " \"" + c.name + "\"";
}

std::optional<DirectoryCause> LookAtDirectory(const std::string& key, const std::string& directory,
                                              std::string_view message_file, char drive) {
  platform::HostFacts& host = platform::Pc().host_facts;
  const std::string shown = directory.empty() ? Utf8(message_file) : Utf8(directory);
  const std::string letter(1, drive);
  if (host.HostPath(letter + ":\\").error == platform::kDosInvalidDrive) {
    return DirectoryCause{
        "drive " + letter,
        {"", "",
         shown + " is on drive " + letter + ":, which QUILLMARK_DRIVES does not map; " +
             "its messages are passed over (add " + letter + "=DIRECTORY to QUILLMARK_DRIVES)",
         "conference"}};
  }
  if (auto missing = host.MissingDirectory(directory)) {
    return DirectoryCause{
        "directory " + key,
        {"", "",
         shown + " does not exist on the host (" + *missing + "); its messages are " +
             "passed over (correct the message path or QUILLMARK_DRIVES)",
         "conference"}};
  }
  return std::nullopt;
}

}  // namespace

void ConferenceMet(int32_t number, std::string_view name, std::string_view message_file) {
  in_hand = Conference{number, Utf8(name), std::string(message_file)};
  const std::string directory(platform::DirectoryPart(message_file));
  const char drive = platform::Pc().host_facts.DriveOf(directory);
  // Most conferences share a message directory: each one is looked at on the host once.
  const std::string key = std::string(1, drive) + ":" + UpperCase(directory);
  auto known = directory_causes.find(key);
  if (known == directory_causes.end()) {
    known =
        directory_causes.emplace(key, LookAtDirectory(key, directory, message_file, drive)).first;
  }
  if (!known->second) return;
  // The cause's first text names the conference that met it first.
  Warning warning = known->second->warning;
  warning.first = ConferenceText(*in_hand);
  platform::Pc().warnings.Warn(WarningGroup::kSetUp, known->second->key, std::move(warning));
}

void ConferencesDone() {
  in_hand.reset();
  if (scanned_any) return;
  platform::Pc().warnings.Warn(
      WarningGroup::kSetUp, "nothing scanned",
      {"the conference walk", "",
       "checked no message file: every conference was excluded, locked or without a message "
       "file (check CONFDESC.DAT's message paths, EXCLUDE= and QUILLMARK_DRIVES)",
       ""});
}

void MessageFileWalked(int64_t declared_end, int32_t message_number) {
  scanned_any = true;
  if (!in_hand) return;
  platform::HostFacts& host = platform::Pc().host_facts;
  platform::DosResult<fs::path> path = host.HostPath(in_hand->message_file);
  if (!path.ok()) return;
  platform::HostResult<platform::FileStat> st = host.Stat(path.value);
  if (!st.ok() || declared_end <= static_cast<int64_t>(st.value.size)) return;
  const int64_t missing = declared_end - static_cast<int64_t>(st.value.size);
  const std::string message =
      "its last message" +
      (message_number > 0 ? " (number " + std::to_string(message_number) + ")" : std::string());
  // A node at work leaves a file so for a moment: no set-up mistake.
  platform::Pc().warnings.Warn(
      WarningGroup::kHostFile, "cut short " + UpperCase(in_hand->message_file),
      {ConferenceText(*in_hand), "",
       Utf8(in_hand->message_file) + " (" + path.value.string() + ") ends inside " + message +
           ", " + std::to_string(missing) + " bytes before its end: a node may have been " +
           "writing it; if the next run says the same, the file is damaged (restore it from a " +
           "backup or repair it with the BBS's own tools)",
       ""});
}

std::string ConferenceInHand() { return in_hand ? ConferenceText(*in_hand) : std::string(); }

void ResetConferenceCheckState() {
  in_hand.reset();
  directory_causes.clear();
  scanned_any = false;
}

namespace {

// The next run starts from these values too.
const platform::RunReset reset_at_run_start(&ResetConferenceCheckState);

}  // namespace

}  // namespace qm
