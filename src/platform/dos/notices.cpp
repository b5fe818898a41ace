/*
 * Gathers warnings about a run over conferences, message files and word files, and tells what is
 * known of a failure. Findings go through Warn, which merges those with the same key, and Warnings
 * turns the merged causes into lines. ConferenceMet sets the conference in hand, which
 * MessageFileWalked and FailurePathBegan read, so it must come before them; ConferencesDone clears
 * it. FailureFacts works from copies made by FailurePathBegan, so it still names the right
 * conference and call after the run has moved on.
 */
#include "platform/dos/notices.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos/dos_names.h"
#include "platform/pc/dos_error.h"
#include "platform/pc/text_screen.h"

namespace qm::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Continuation bytes have the top bits 10, that is 80h to BFh.
bool IsContinuation(uint8_t c) { return (c & 0xC0) == 0x80; }

// Whether `text` is UTF-8 with at least one sequence of more than one byte: such a word file
// line was written by an editor that does not know code page 437.
bool HoldsUtf8(std::string_view text) {
  bool multibyte = false;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t n = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // C0h and C1h could only begin overlong forms, and F5h and above would lie past the last
    // Unicode code point, so the ranges leave them out.
    if (lead >= 0xC2 && lead <= 0xDF) {
      n = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      n = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      n = 3;
    } else {
      // One byte that cannot begin a sequence settles it for the whole text. A lone 82h, an
      // accented letter in code page 437, ends here.
      return false;
    }
    for (size_t k = 1; k <= n; ++k) {
      // A sequence cut off by the end of the text counts as broken too.
      if (i + k >= text.size() || !IsContinuation(static_cast<uint8_t>(text[i + k]))) return false;
    }
    multibyte = true;
    // Steps over the lead and its continuation bytes: for C3h A9h, n is 1 and i moves by 2.
    i += n + 1;
  }
  return multibyte;
}

// The first tab or other control byte of `text`, if any.
std::optional<uint8_t> ControlByte(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    // Bytes from 80h up are printable in code page 437 and so pass.
    if (byte < 0x20 || byte == 0x7F) return byte;
  }
  return std::nullopt;
}

std::string Hex(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", byte);
  return text;
}

std::string Quoted(const std::string& utf8) { return "\"" + utf8 + "\""; }

// The directory part of a DOS file name, its separator kept: "D:\MSGS\" of "D:\MSGS\MSG5.DAT",
// "D:" of "D:MSG5.DAT", "" of "MSG5.DAT".
std::string_view DirectoryPart(std::string_view name) {
  const size_t cut = name.find_last_of("\\/");
  if (cut != std::string_view::npos) return name.substr(0, cut + 1);
  if (name.size() >= 2 && name[1] == ':') return name.substr(0, 2);
  return {};
}

// An open counts whatever its access mode, which the operation does not tell.
bool WritesOrRemoves(DosOp op) {
  return op == DosOp::kOpen || op == DosOp::kCreate || op == DosOp::kWrite ||
         op == DosOp::kDelete || op == DosOp::kRename;
}

}  // namespace

// Converts byte by byte, so the result can be longer than the input and must not be used as a DOS
// name again.
std::string Utf8(std::string_view cp437) {
  std::string text;
  for (char c : cp437) text += Cp437ToUtf8(static_cast<uint8_t>(c));
  return text;
}

// Error numbers of several kinds share one int, each kind starting at its own base. The bases are
// tested from the highest down, so a new kind must be put in at its place in that order; what lies
// below them all is an errno value.
std::string HostReason(int host_error) {
  if (host_error >= kHostRecordedDeviceError) {
    return "device error " + Hex(static_cast<uint8_t>(host_error - kHostRecordedDeviceError));
  }
  if (host_error >= kHostDeviceError) {
    return "device error " + Hex(static_cast<uint8_t>(host_error - kHostDeviceError));
  }
  if (host_error >= kHostDosError) return "DOS error " + std::to_string(host_error - kHostDosError);
  std::string reason = std::strerror(host_error);
  // Lowers the capital so that the reason can follow a colon: "Permission denied" becomes
  // "permission denied". Two capitals at the start are taken for an abbreviation and stay.
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      (reason.size() < 2 || !(reason[1] >= 'A' && reason[1] <= 'Z'))) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return reason;
}

Notices::Notices(Dos& dos, Drive& drive, const TracingDrive& trail)
    : dos_(dos), drive_(drive), trail_(trail) {}

// The first cause under a key keeps its texts; later ones with that key add to the count alone.
// `order_` gets the key once, so the lines come out in the order the causes were first met.
void Notices::Warn(const std::string& key, Cause cause) {
  auto [it, added] = causes_.try_emplace(key, std::move(cause));
  if (added) order_.push_back(key);
  ++it->second.times;
}

std::string Notices::ConferenceText(const Conference& c) const {
  return "conference " + std::to_string(c.number) + " " + Quoted(c.name);
}

// Walks the directory from its drive or root and returns a text for the first component that is
// not a directory on the host, or nothing when the whole path exists. For C:\WC\NOPE it finds WC,
// fails at NOPE and names the host path of WC as the parent.
std::optional<std::string> Notices::MissingDirectory(std::string_view dos_directory) {
  // Component by component, so that the message names the first one the host lacks.
  std::string prefix;
  std::string_view rest = dos_directory;
  if (rest.size() >= 2 && rest[1] == ':') {
    prefix = std::string(rest.substr(0, 2));
    rest.remove_prefix(2);
  }
  if (!rest.empty() && IsDosSeparator(rest.front())) {
    prefix += '\\';
    rest.remove_prefix(1);
  }
  // The dot turns "C:" into "C:." and an empty prefix into ".", so that the start of the walk has
  // a host path to show as parent.
  DosResult<fs::path> known = dos_.HostPath(prefix.empty() ? std::string(".") : prefix + ".");
  while (!rest.empty()) {
    const size_t cut = rest.find_first_of("\\/");
    const std::string_view component = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    // Empty components come from doubled or trailing separators; neither they nor "." lead to
    // another directory.
    if (component.empty() || component == ".") continue;
    prefix += std::string(component);
    DosResult<fs::path> here = dos_.HostPath(prefix);
    bool directory = false;
    if (here.ok()) {
      HostResult<FileStat> st = drive_.Stat(here.value, /*follow_links=*/true);
      directory = st.ok() && st.value.kind == FileKind::kDirectory;
    }
    if (!directory) {
      // The question mark stands in when even the starting directory has no host path.
      const std::string parent = known.ok() ? known.value.lexically_normal().string() : "?";
      return parent + " has no directory " + Utf8(component);
    }
    // Moves on only after the component proved to be a directory, so `known` stays the parent of
    // the one being tested.
    known = here;
    prefix += '\\';
  }
  return std::nullopt;
}

// Takes the conference in hand and warns if its message directory cannot be reached. What was
// found for a directory is kept in `directory_causes_`, so later conferences there add to the
// count without another look at the host.
void Notices::ConferenceMet(int32_t number, std::string_view name, std::string_view message_file) {
  in_hand_ = Conference{number, Utf8(name), std::string(message_file)};
  const std::string directory(DirectoryPart(message_file));
  const char drive = directory.size() >= 2 && directory[1] == ':'
                         ? DosUpper(directory[0])
                         : static_cast<char>('A' + dos_.CurrentDrive());
  // Most conferences share a message directory: each one is looked at on the host once.
  const std::string key = std::string(1, drive) + ":" + DosUpperCased(directory);
  auto known = directory_causes_.find(key);
  if (known == directory_causes_.end()) {
    const std::string shown = directory.empty() ? Utf8(message_file) : Utf8(directory);
    const std::string letter(1, drive);
    // Stays empty for a directory that exists, and is stored like that too, so good directories
    // are not looked up again.
    std::optional<Cause> cause;
    if (dos_.HostPath(letter + ":\\").error == kDosInvalidDrive) {
      // Until the warning is made, the first field carries its key. For an unmapped drive that is
      // the drive alone, so all directories on it share one warning; a missing directory gets a
      // key of its own.
      cause = Cause{"drive " + letter, "",
                    shown + " is on drive " + letter + ":, which QUILLMARK_DRIVES does not map; " +
                        "its messages are passed over (add " + letter +
                        "=DIRECTORY to QUILLMARK_DRIVES)",
                    "conference"};
    } else if (auto missing = MissingDirectory(directory)) {
      cause = Cause{"directory " + key, "",
                    shown + " does not exist on the host (" + *missing + "); its messages are " +
                        "passed over (correct the message path or QUILLMARK_DRIVES)",
                    "conference"};
    }
    known = directory_causes_.emplace(key, cause).first;
  }
  if (!known->second) return;
  // The cause's first text names the conference that met it first.
  Cause cause = *known->second;
  // The key must be taken out before the next line overwrites the field. `cause` is a copy, so the
  // stored one keeps its key for the next conference.
  const std::string cause_key = cause.first;
  cause.first = ConferenceText(*in_hand_);
  Warn(cause_key, std::move(cause));
}

// From here on a failure is no longer told as part of a conference, and MessageFileWalked does
// nothing.
void Notices::ConferencesDone() { in_hand_.reset(); }

// One line can raise several of these warnings. Their keys do not hold the file's name, so a
// finding of the same kind in a second word file adds to the first one's count.
void Notices::WordFileLine(std::string_view word_file, int32_t line_number, std::string_view line) {
  const std::string file = "the word file " + Utf8(word_file);
  const std::string at = "line " + std::to_string(line_number);
  if (line_number == 1 && line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    // The mark is itself a UTF-8 sequence; left in place, it would make a plain first line raise
    // the next warning as well.
    line.remove_prefix(kByteOrderMark.size());
    Warn("byte-order mark",
         {file, "",
          "starts with a UTF-8 byte-order mark, which becomes part of its first word, so that "
          "word never matches; save the file without it, in code page 437",
          ""});
  }
  if (HoldsUtf8(line)) {
    Warn("utf-8", {file, at,
                   "holds UTF-8 text: message texts are code page 437, so those words never "
                   "match; convert the file (iconv -f UTF-8 -t CP437)",
                   "line"});
  }
  // The text names the first such byte of the line, even when more follow.
  if (auto byte = ControlByte(line)) {
    const std::string what = *byte == '\t' ? "a tab" : "control byte " + Hex(*byte);
    Warn("control", {file, at + ", " + what,
                     "holds a tab or control byte in a word: a word is its whole line, that "
                     "byte included, so it matches only where a message has the same byte; "
                     "remove it",
                     "line"});
  }
}

// Warns when the file's last message, by its declared end, reaches past the file's size on the
// host. A declared end of 1000 in a file of 900 bytes gives "100 bytes before its end"; an end
// equal to the size is in order.
void Notices::MessageFileWalked(int64_t declared_end, int32_t message_number) {
  if (!in_hand_) return;
  DosResult<fs::path> path = dos_.HostPath(in_hand_->message_file);
  // A file that cannot be resolved or statted has no size to compare, so nothing is said of it
  // here.
  if (!path.ok()) return;
  HostResult<FileStat> st = drive_.Stat(path.value, /*follow_links=*/true);
  if (!st.ok() || declared_end <= static_cast<int64_t>(st.value.size)) return;
  const int64_t missing = declared_end - static_cast<int64_t>(st.value.size);
  const std::string message =
      "its last message" +
      (message_number > 0 ? " (number " + std::to_string(message_number) + ")" : std::string());
  // The key holds the file's name, so two conferences on one file give one warning, under the
  // first one's name.
  Warn("cut short " + DosUpperCased(in_hand_->message_file),
       {ConferenceText(*in_hand_), "",
        Utf8(in_hand_->message_file) + " (" + path.value.string() + ") ends inside " + message +
            ", " + std::to_string(missing) + " bytes before its end: a node may have been " +
            "writing it; if the next run says the same, the file is damaged (restore it from a " +
            "backup or repair it with the BBS's own tools)",
        ""});
}

std::vector<std::string> Notices::Warnings() const {
  std::vector<std::string> lines;
  for (const std::string& key : order_) {
    // The lookup cannot miss, since Warn puts a key into `order_` when it adds it to the map.
    const Cause& cause = causes_.at(key);
    std::string aside = cause.where;
    // A cause with no word for what is counted shows no count, however often it was met.
    if (cause.times > 1 && !cause.counted.empty()) {
      const int more = cause.times - 1;
      aside += (aside.empty() ? "and " : ", and ") + std::to_string(more) + " more " +
               cause.counted + (more == 1 ? "" : "s");
    }
    lines.push_back(cause.first + (aside.empty() ? "" : " (" + aside + ")") + ": " + cause.what);
  }
  return lines;
}

void Notices::FailurePathBegan() {
  failed_ = true;
  // Both are copied, because the next conference or DOS call would replace the originals.
  failed_in_ = in_hand_;
  failed_call_ = trail_.last_call();
}

// Serves a call without a host error of its own: it names the file and looks for a cause in the
// host's present state. When nothing speaks against `op`, the name and path stand alone.
std::string Notices::Described(DosOp op, const std::string& dos_name) {
  const std::string shown = Utf8(dos_name);
  DosResult<fs::path> path = dos_.HostPath(dos_name);
  // An unmapped drive is told first; the directory search below would otherwise blame a component
  // of the path.
  if (path.error == kDosInvalidDrive) {
    const char drive = dos_name.size() >= 2 && dos_name[1] == ':'
                           ? DosUpper(dos_name[0])
                           : static_cast<char>('A' + dos_.CurrentDrive());
    return shown + ": drive " + drive + ": is not mapped by QUILLMARK_DRIVES";
  }
  if (!path.ok()) {
    if (auto missing = MissingDirectory(DirectoryPart(dos_name))) {
      return shown + ": " + *missing;
    }
    return shown;
  }
  const std::string place = shown + " (" + path.value.string() + ")";
  HostResult<FileStat> st = drive_.Stat(path.value, /*follow_links=*/true);
  if (!st.ok()) return place + ": " + HostReason(st.error);
  // Meeting a directory is normal for a search, so it explains nothing there.
  if (st.value.kind == FileKind::kDirectory && op != DosOp::kFind) {
    return place + ": is a directory";
  }
  if (st.value.kind == FileKind::kRegular && !st.value.owner_writable && WritesOrRemoves(op)) {
    return place + ": permission denied (the file is read-only)";
  }
  return place;
}

// Joins the conference and the call with a comma and leaves out whichever is not known. With
// `call_known` false the call is dropped even if the trail held one. The result is empty before
// FailurePathBegan.
std::string Notices::FailureFacts(bool call_known) {
  if (!failed_) return "";
  std::string facts;
  if (failed_in_) facts = ConferenceText(*failed_in_);
  const DriveCallTrace& call = failed_call_;
  if (call.any && call_known) {
    std::string where;
    if (call.host_error != 0) {
      where = Utf8(call.dos_name);
      if (!call.error_path.empty()) where += " (" + call.error_path.string() + ")";
      where += ": " + HostReason(call.host_error);
    } else {
      where = Described(call.op, call.dos_name);
    }
    facts += (facts.empty() ? "" : ", ") + where;
  }
  return facts;
}

}  // namespace qm::platform
