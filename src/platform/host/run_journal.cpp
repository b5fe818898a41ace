/*
 * Finds the directory for a run's journal, starts the journal there, writes its tail at the end
 * and deletes the oldest ones. The settings read first go to both the start and the finish, so the
 * new journal and the pruning share one directory. Records go through machine.journal, which is
 * null when the run was built without one. File names are the run's id plus a suffix, and since
 * ids begin with the UTC start, sorting by name puts the journals to delete first.
 */
#include "platform/host/run_journal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <system_error>

#include "platform/host/journal_settle.h"

namespace qm::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kJournalVariable = "QUILLMARK_JOURNAL";
constexpr const char* kKeepVariable = "QUILLMARK_JOURNAL_KEEP";
constexpr int kMostJournalsKept = 100000;

// An empty variable counts as unset, so the search goes on to the next default.
const char* Set(const std::function<const char*(const char*)>& getenv, const char* name) {
  const char* value = getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string Cause(int error) { return std::strerror(error); }

}  // namespace

std::optional<JournalSettings> ReadJournalSettings(
    const std::function<const char*(const char*)>& getenv, const fs::path& host_cwd,
    std::string& error) {
  JournalSettings settings;
  // Read with getenv itself and not Set: an empty value is refused here, not taken as unset.
  if (const char* keep = getenv(kKeepVariable)) {
    const std::string_view text = keep;
    // Six digits are enough for 100000 and keep std::stoi from overflowing. Anything else, such as
    // "-1" or "1000000", becomes 0 and fails the range check below.
    const bool digits = !text.empty() && text.size() <= 6 &&
                        text.find_first_not_of("0123456789") == std::string_view::npos;
    const int value = digits ? std::stoi(std::string(text)) : 0;
    if (value < 1 || value > kMostJournalsKept) {
      error = std::string(kKeepVariable) + "=" + std::string(text) +
              ": not a number of journals from 1 to 100000";
      return std::nullopt;
    }
    settings.keep = value;
  }
  if (const char* place = Set(getenv, kJournalVariable)) {
    if (std::string_view(place) == "off") {
      // The directory and no_default stay empty here, so a caller has to look at off before it
      // starts a journal.
      settings.off = true;
    } else {
      settings.directory = host_cwd / place;
    }
    return settings;
  }
  if (const char* state = Set(getenv, "STATE_DIRECTORY")) {
    // systemd gives one directory per StateDirectory= entry, separated by colons.
    const std::string_view first = std::string_view(state).substr(0, std::strcspn(state, ":"));
    // When the first entry is empty or relative, the later ones are not tried: the search goes on
    // with XDG_STATE_HOME.
    if (!first.empty() && first[0] == '/') {
      settings.directory = fs::path(first) / "journal";
      return settings;
    }
  }
  if (const char* xdg = Set(getenv, "XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
    settings.directory = fs::path(xdg) / "quillmark" / "journal";
    return settings;
  }
  if (const char* home = Set(getenv, "HOME"); home != nullptr && home[0] == '/') {
    settings.directory = fs::path(home) / ".local" / "state" / "quillmark" / "journal";
    return settings;
  }
  // Not an error yet: StartRunJournal puts this text in its own line when it finds the directory
  // empty.
  settings.no_default =
      "no home directory is known (HOME, XDG_STATE_HOME and STATE_DIRECTORY are not set); "
      "set QUILLMARK_JOURNAL to a directory, or to off";
  return settings;
}

// The date and time fields are zero-padded, largest unit first, so comparing two ids as text
// compares their times. 1798666200250 splits into 1798666200 seconds and 250 milliseconds. The
// process id comes last and unpadded, as it only separates runs of the same millisecond.
std::string RunId(int64_t start_unix_ms, int process_id) {
  const auto seconds = static_cast<std::time_t>(start_unix_ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d.%03d-%d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(start_unix_ms % 1000), process_id);
  return text;
}

std::string NewRunId() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return RunId(int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000, static_cast<int>(getpid()));
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string StartRunJournal(Machine& machine, const JournalSettings& settings,
                            const std::string& id, const JournalFacts& head) {
  if (settings.directory.empty()) return "journal: " + settings.no_default;
  const std::string where = "journal directory " + settings.directory.string() + ": ";
  std::error_code made;
  fs::create_directories(settings.directory, made);
  if (made) return where + "cannot be made: " + made.message();
  if (machine.journal == nullptr) return where + "the run was built without a journal";
  const fs::path path = settings.directory / (id + kJournalSuffix);
  // The boot tells the next run's settle whether the host's cache may still hold the stars.
  JournalFacts facts = head;
  facts.emplace_back(kBootFact, BootId());
  if (HostStatus started = machine.journal->Start(path, facts); !started.ok()) {
    return where + "cannot write " + path.filename().string() + ": " + Cause(started.error);
  }
  return "";
}

std::string FinishRunJournal(Machine& machine, const JournalSettings& settings,
                             JournalFacts facts) {
  if (machine.journal == nullptr) return "";
  facts.emplace_back("replacements", std::to_string(machine.journal->replacements()));
  facts.emplace_back("syncs", std::to_string(machine.journal->syncs()));
  std::string result;
  if (HostStatus finished = machine.journal->Finish(facts); !finished.ok()) {
    result = "journal " + machine.journal->path().string() +
             ": cannot write the tail: " + Cause(finished.error);
  }
  // The pruning runs even when the tail failed, and this run's own journal counts among those
  // kept.
  std::vector<fs::path> journals = ListJournals(settings.directory);
  const size_t keep = static_cast<size_t>(settings.keep);
  // A sum, because journals.size() - keep would wrap around with fewer journals than keep. With 62
  // journals and keep at 60, indexes 0 and 1 go.
  for (size_t i = 0; i + keep < journals.size(); ++i) {
    std::error_code ignored;
    fs::remove(journals[i], ignored);
  }
  return result;
}

std::vector<fs::path> ListJournals(const fs::path& directory) {
  std::vector<fs::path> journals;
  std::error_code error;
  // A directory that is missing or cannot be read sets the error at once and gives an empty list.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() > std::strlen(kJournalSuffix) && name.ends_with(kJournalSuffix) &&
        it->is_regular_file(error)) {
      journals.push_back(it->path());
    }
  }
  std::sort(journals.begin(), journals.end());
  return journals;
}

}  // namespace qm::platform
