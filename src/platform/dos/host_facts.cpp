/*
 * Explains a failed DOS call in the host's terms. FailurePathBegan copies the trail's last call,
 * and FailedCall later turns that copy into text. A host error recorded with the call is told as
 * it stands; without one, HostStateOf resolves the name and stats the path to find what speaks
 * against the operation. That look happens when FailedCall runs, so it shows the host as it is
 * then.
 */
#include "platform/dos/host_facts.h"

#include "platform/base/code_page.h"
#include "platform/dos/dos_names.h"
#include "platform/pc/dos_error.h"

namespace qm::platform {

namespace fs = std::filesystem;

namespace {

// Only the operation is known here, not the access mode, so every open counts as one that may
// write.
bool WritesOrRemoves(DosOp op) {
  return op == DosOp::kOpen || op == DosOp::kCreate || op == DosOp::kWrite ||
         op == DosOp::kDelete || op == DosOp::kRename;
}

}  // namespace

std::string_view DirectoryPart(std::string_view name) {
  const size_t cut = name.find_last_of("\\/");
  if (cut != std::string_view::npos) return name.substr(0, cut + 1);
  if (name.size() >= 2 && name[1] == ':') return name.substr(0, 2);
  return {};
}

HostFacts::HostFacts(Dos& dos, Drive& drive, const TracingDrive& trail)
    : dos_(dos), drive_(drive), trail_(trail) {}

// Drive numbers count from 0 for A, so a current drive of 2 gives C.
char HostFacts::DriveOf(std::string_view dos_name) const {
  return dos_name.size() >= 2 && dos_name[1] == ':' ? UpperCased(dos_name[0])
                                                    : static_cast<char>('A' + dos_.CurrentDrive());
}

std::optional<std::string> HostFacts::MissingDirectory(std::string_view dos_directory) {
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
  // The added dot makes a bare drive such as "C:" into "C:.", the current directory of that drive,
  // and an empty prefix into ".".
  DosResult<fs::path> known = dos_.HostPath(prefix.empty() ? std::string(".") : prefix + ".");
  while (!rest.empty()) {
    const size_t cut = rest.find_first_of("\\/");
    const std::string_view component = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    // Doubled separators and "." name no new directory; ".." is left to HostPath.
    if (component.empty() || component == ".") continue;
    prefix += std::string(component);
    DosResult<fs::path> here = dos_.HostPath(prefix);
    bool directory = false;
    if (here.ok()) {
      HostResult<FileStat> st = drive_.Stat(here.value, /*follow_links=*/true);
      directory = st.ok() && st.value.kind == FileKind::kDirectory;
    }
    if (!directory) {
      // `known` is the last directory that was found, so for C:\WC\NOPE the text gives the host
      // path of WC and then NOPE. Normalizing removes the dot added for the starting directory.
      const std::string parent = known.ok() ? known.value.lexically_normal().string() : "?";
      return parent + " has no directory " + Utf8(component);
    }
    known = here;
    prefix += '\\';
  }
  return std::nullopt;
}

void HostFacts::FailurePathBegan() {
  // A failure met on the failure path's own steps (its error record on a full disk, say) is
  // not the failure: the first call's facts stay.
  if (failed_) return;
  failed_ = true;
  // A copy is needed because the next DOS call starts the trail's record afresh.
  failed_call_ = trail_.last_call();
}

std::string HostFacts::HostStateOf(DosOp op, const std::string& dos_name) {
  const std::string shown = Utf8(dos_name);
  DosResult<fs::path> path = dos_.HostPath(dos_name);
  // This comes before the search for a missing directory, which would blame a component when the
  // whole drive is absent.
  if (path.error == kDosInvalidDrive) {
    return shown + ": drive " + DriveOf(dos_name) + ": is not mapped by QUILLMARK_DRIVES";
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
  // A search may rightly meet a directory, so that is no reason for its failure.
  if (st.value.kind == FileKind::kDirectory && op != DosOp::kFind) {
    return place + ": is a directory";
  }
  if (st.value.kind == FileKind::kRegular && !st.value.owner_writable && WritesOrRemoves(op)) {
    return place + ": permission denied (the file is read-only)";
  }
  return place;
}

std::string HostFacts::FailedCall() {
  const DriveCallTrace& call = failed_call_;
  if (!failed_ || !call.any) return "";
  if (call.host_error == 0) return HostStateOf(call.op, call.dos_name);
  std::string where = Utf8(call.dos_name);
  if (!call.error_path.empty()) where += " (" + call.error_path.string() + ")";
  return where + ": " + HostReason(call.host_error);
}

}  // namespace qm::platform
