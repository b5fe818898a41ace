/*
 * Turns the text of a settings file into named values with their line numbers, and answers lookups
 * from the environment ahead of those values. ReadSettingsFile loads the whole file and hands it
 * to ParseSettingsFile, which takes each name and its `=` through one Parser and leaves the value,
 * which may run over several lines, to Parser::Value. The first error ends the parse with nullopt,
 * so a file is taken whole or not at all. SettingLookup keeps the result and reports a value's
 * source in the same order as it looks the value up.
 */
#include "platform/host/settings_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

namespace qm::platform {

namespace {

// The carriage return counts as a blank, so the one in a CRLF line end is trimmed after an
// unquoted value instead of becoming part of it.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool NameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Inside double quotes a backslash escapes only these, as in a shell.
bool DoubleQuoteEscape(char c) { return c == '"' || c == '\\' || c == '`' || c == '$'; }

class Parser {
 public:
  Parser(const std::filesystem::path& path, const std::string& text) : path_(path), text_(text) {}

  std::string Fail(int line, const std::string& why) const {
    return path_.string() + ":" + std::to_string(line) + ": " + why;
  }

  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek() const { return text_[at_]; }
  char Take() {
    const char c = text_[at_++];
    if (c == '\n') ++line_;
    return c;
  }
  int line() const { return line_; }

  // The value from after `=` to its line end; false on a quote never closed.
  bool Value(std::string& value) {
    while (!AtEnd() && Blank(Peek())) Take();
    // Unquoted bytes since the last quoted part, whose trailing blanks are dropped at the end.
    size_t unquoted_from = 0;
    while (!AtEnd() && Peek() != '\n') {
      const char c = Take();
      if (c == '\'' || c == '"') {
        // Kept from before the loop, since Take moves line_ on as the quoted text crosses line
        // ends.
        const int opened = line_;
        for (;;) {
          if (AtEnd()) {
            error_line_ = opened;
            return false;
          }
          const char q = Take();
          if (q == c) break;
          // Here `\$` gives `$`, while `\n` stays as a backslash and an n; a backslash before a
          // real line end vanishes with it.
          if (c == '"' && q == '\\' && !AtEnd()) {
            const char next = Take();
            if (next == '\n') continue;
            if (!DoubleQuoteEscape(next)) value += '\\';
            value += next;
            continue;
          }
          value += q;
        }
        while (!AtEnd() && Blank(Peek())) Take();
        // Moves the trimming limit past the quoted text: `'a  '` keeps its two blanks, while `'a'
        // b  ` gives `ab`.
        unquoted_from = value.size();
        continue;
      }
      if (c == '\\' && !AtEnd()) {
        const char next = Take();
        if (next != '\n') value += next;
        continue;
      }
      value += c;
    }
    size_t end = value.size();
    while (end > unquoted_from && Blank(value[end - 1])) --end;
    value.resize(end);
    return true;
  }

  int error_line_ = 0;

 private:
  const std::filesystem::path& path_;
  const std::string& text_;
  size_t at_ = 0;
  int line_ = 1;
};

}  // namespace

std::optional<SettingsFile> ParseSettingsFile(const std::filesystem::path& path,
                                              const std::string& text,
                                              bool (*known)(const std::string& name),
                                              std::string& error) {
  SettingsFile file;
  file.path = path;
  Parser parser(path, text);
  while (!parser.AtEnd()) {
    while (!parser.AtEnd() && (Blank(parser.Peek()) || parser.Peek() == '\n')) parser.Take();
    if (parser.AtEnd()) break;
    // Taken before Value runs, which may end on a later line, so that the entry points at its
    // name.
    const int line = parser.line();
    if (parser.Peek() == '#' || parser.Peek() == ';') {
      while (!parser.AtEnd() && parser.Take() != '\n') {
      }
      continue;
    }
    std::string name;
    while (!parser.AtEnd() && NameCharacter(parser.Peek())) name += parser.Take();
    while (!parser.AtEnd() && Blank(parser.Peek())) parser.Take();
    // Only blanks may stand between the name and `=`: `export A=1` fails, because `export` is
    // followed by A.
    if (name.empty() || parser.AtEnd() || parser.Peek() != '=') {
      error = parser.Fail(line, "not a NAME=value line");
      return std::nullopt;
    }
    parser.Take();
    if (!known(name)) {
      error = parser.Fail(line, "unknown setting " + name);
      return std::nullopt;
    }
    std::string value;
    if (!parser.Value(value)) {
      error = parser.Fail(parser.error_line_, "the quote of " + name + " is never closed");
      return std::nullopt;
    }
    file.entries[name] = SettingsFile::Entry{value, line};
  }
  return file;
}

std::optional<SettingsFile> ReadSettingsFile(const std::filesystem::path& path,
                                             bool (*known)(const std::string& name),
                                             std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error = path.string() + ": cannot read the settings file: it is a directory";
    return std::nullopt;
  }
  // Cleared so that a stale errno is not reported; if the failed open sets none, ENOENT stands in.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path.string() +
            ": cannot read the settings file: " + std::strerror(errno != 0 ? errno : ENOENT);
    return std::nullopt;
  }
  std::ostringstream text;
  // An empty file sets failbit on `text` and not on `in`, so it goes on to parse as a file with no
  // settings.
  text << in.rdbuf();
  if (in.bad()) {
    error = path.string() + ": cannot read the settings file: " + std::strerror(EIO);
    return std::nullopt;
  }
  return ParseSettingsFile(path, text.str(), known, error);
}

SettingLookup::SettingLookup(std::function<const char*(const char*)> getenv,
                             std::optional<SettingsFile> file)
    : getenv_(std::move(getenv)), file_(std::move(file)) {}

const char* SettingLookup::operator()(const char* name) const {
  // Only a null pointer falls through to the file: a variable set to an empty string still wins.
  if (const char* value = getenv_(name)) return value;
  if (file_) {
    auto entry = file_->entries.find(name);
    if (entry != file_->entries.end()) return entry->second.value.c_str();
  }
  return nullptr;
}

std::string SettingLookup::Source(const std::string& name) const {
  if (getenv_(name.c_str()) != nullptr) return "environment";
  if (file_) {
    auto entry = file_->entries.find(name);
    if (entry != file_->entries.end()) {
      return file_->path.string() + ":" + std::to_string(entry->second.line);
    }
  }
  return "default";
}

std::string SettingLookup::ErrorPlace(const std::string& name) const {
  const std::string source = Source(name);
  // A file source ends in a colon and a line number, so no path can be mistaken for the two fixed
  // words.
  return source == "environment" || source == "default" ? "" : source + ": ";
}

}  // namespace qm::platform
