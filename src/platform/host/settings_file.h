// A settings file: the launcher's settings as `NAME=value` lines, read the way systemd's
// `EnvironmentFile=` reads them, so that a unit and a crontab line can share one file.
//
//   - blanks before a name, around `=` and before a value are dropped; an empty line, or one
//     whose first other character is `#` or `;`, is a comment;
//   - a value in single quotes is taken as it stands; in double quotes a backslash keeps only
//     `"`, `\`, `` ` `` and `$` (before any other character it stays), and either may go on
//     over line ends; quoted and unquoted parts follow each other without blanks between;
//   - unquoted, a backslash keeps the next character and a backslash before the line end joins
//     the next line; trailing blanks are dropped; `#` inside a value is part of it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qm::platform {

struct SettingsFile {
  struct Entry {
    std::string value;
    int line = 0;  // from 1: where its name stands
  };
  std::filesystem::path path;
  // By name; a name given twice keeps its last value, as systemd does.
  std::map<std::string, Entry> entries;
};

// The settings of `text`, read from the file `path`. Every name must be one of `known`
// (a function so that the caller keeps the one list of names). On a line that is not
// `NAME=value`, an unknown name or an unterminated quote: nullopt, and `error` is one line
// `PATH:LINE: ...`.
std::optional<SettingsFile> ParseSettingsFile(const std::filesystem::path& path,
                                              const std::string& text,
                                              bool (*known)(const std::string& name),
                                              std::string& error);

// Reads and parses the file at `path`; a file that cannot be read gives `error` with the
// host's reason.
std::optional<SettingsFile> ReadSettingsFile(const std::filesystem::path& path,
                                             bool (*known)(const std::string& name),
                                             std::string& error);

// The settings as the launcher reads them: the environment first, then the settings file.
class SettingLookup {
 public:
  SettingLookup(std::function<const char*(const char*)> getenv, std::optional<SettingsFile> file);
  // The value of `name`, nullptr when neither sets it; valid while this object lives.
  const char* operator()(const char* name) const;
  // Where the value of `name` comes from: "environment", "PATH:LINE" or "default".
  std::string Source(const std::string& name) const;
  // "PATH:LINE: " when the file gives the value of `name`, else empty: the head of an error
  // about its value.
  std::string ErrorPlace(const std::string& name) const;
  const std::optional<SettingsFile>& file() const { return file_; }

 private:
  std::function<const char*(const char*)> getenv_;
  std::optional<SettingsFile> file_;
};

}  // namespace qm::platform
