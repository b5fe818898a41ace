/*
 * Passes on a text the first time it is given, to the sink if one is set and otherwise to a list
 * that the next take empties.
 */
#include "platform/base/host_warning.h"

#include <set>
#include <string>

namespace qm::platform {

namespace {

std::function<void(std::string_view)> warning_sink;
std::set<std::string, std::less<>> warnings_given;
std::vector<std::string> warnings_kept;

}  // namespace

void HostWarning(std::string_view text) {
  if (warnings_given.find(text) != warnings_given.end()) return;
  warnings_given.emplace(text);
  if (warning_sink) {
    warning_sink(text);
    return;
  }
  warnings_kept.emplace_back(text);
}

std::vector<std::string> TakeHostWarnings() {
  std::vector<std::string> taken;
  // Taken texts stay in `warnings_given`, so repeating one later adds nothing.
  taken.swap(warnings_kept);
  return taken;
}

void SetHostWarningSink(std::function<void(std::string_view)> sink) {
  warning_sink = std::move(sink);
  warnings_given.clear();
}

}  // namespace qm::platform
