/*
 * Holds the pending faults in the order injected and gives each DOS operation the first one that
 * applies and is due; the scan stops there, so faults further down do not count that operation.
 */
#include "faults_test_util.h"

#include <algorithm>

#include "platform/base/text.h"

namespace qm::platform {

namespace {

bool ContainsIgnoringCase(std::string_view haystack, std::string_view needle) {
  // Without this, an empty needle in an empty name would fail: the search returns begin(), which
  // is then also end().
  if (needle.empty()) return true;
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return UpperCased(a) == UpperCased(b); });
  return it != haystack.end();
}

bool Applies(const Fault& fault, DosOp op, std::string_view dos_name) {
  // A full disk is something only a write can meet.
  if (fault.kind == Fault::Kind::kDiskFull && op != DosOp::kWrite) return false;
  // kAny leaves out kHostSync, which a fault meets only by naming it.
  if (fault.op != op && (fault.op != DosOp::kAny || op == kHostSync)) return false;
  return ContainsIgnoringCase(dos_name, fault.name_contains);
}

}  // namespace

void Faults::Inject(Fault fault) { pending_.push_back(Pending{std::move(fault), 0}); }

void Faults::Clear() { pending_.clear(); }

const Fault* Faults::Match(DosOp op, std::string_view dos_name) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (!Applies(it->fault, op, dos_name)) continue;
    ++it->seen;
    // With nth = 3, seen 1 and 2 pass and 3 fires; a sticky fault stays listed, so 4 and later
    // fire too.
    if (it->seen < it->fault.nth) continue;
    // Copied first, since the erase destroys the entry; the returned pointer shows this fault
    // until the next one fires.
    fired_ = it->fault;
    if (!it->fault.sticky) pending_.erase(it);
    return &fired_;
  }
  return nullptr;
}

}  // namespace qm::platform
