/*
 * Warn keeps each cause's text and count in causes_ and its key, by group, in order_, which Lines
 * walks to build the text.
 */
#include "platform/base/warnings.h"

namespace qm::platform {

void Warnings::Warn(WarningGroup group, const std::string& key, Warning warning) {
  auto [it, added] = causes_.try_emplace(key, Cause{std::move(warning), 0});
  // A key met again under another group stays in its first one.
  if (added) order_[group].push_back(key);
  ++it->second.times;
}

std::vector<std::string> Warnings::Lines() const {
  std::vector<std::string> lines;
  for (const auto& [group, keys] : order_) {
    for (const std::string& key : keys) {
      // Warn adds a key to causes_ before order_, so find succeeds.
      const Cause& cause = causes_.find(key)->second;
      const Warning& w = cause.warning;
      std::string aside = w.where;
      if (cause.times > 1 && !w.counted.empty()) {
        // Two meetings, no `where` and counted "line" give "(and 1 more line)".
        const int more = cause.times - 1;
        aside += (aside.empty() ? "and " : ", and ") + std::to_string(more) + " more " + w.counted +
                 (more == 1 ? "" : "s");
      }
      lines.push_back(w.first + (aside.empty() ? "" : " (" + aside + ")") +
                      (w.what.empty() ? "" : ": " + w.what));
    }
  }
  return lines;
}

}  // namespace qm::platform
