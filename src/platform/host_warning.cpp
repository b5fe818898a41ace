/*
 * Filters warnings by their exact text, so a repeat is dropped, and hands each new one to the
 * installed sink or else to standard error.
 */
#include "platform/host_warning.h"

#include <cstdio>
#include <set>
#include <string>

namespace qm::platform {

namespace {

std::function<void(std::string_view)> warning_sink;
std::set<std::string, std::less<>> warnings_given;

}  // namespace

void HostWarning(std::string_view text) {
  if (warnings_given.find(text) != warnings_given.end()) return;
  // Recorded before delivery, so a sink that gives the same warning again does not recurse.
  warnings_given.emplace(text);
  if (warning_sink) {
    warning_sink(text);
    return;
  }
  std::fprintf(stderr, "quillmark: warning: %.*s\n", static_cast<int>(text.size()), text.data());
}

void SetHostWarningSink(std::function<void(std::string_view)> sink) {
  warning_sink = std::move(sink);
  warnings_given.clear();
}

}  // namespace qm::platform
