// One run at a time per base: host advisory locks (flock) on the directories a run's drives
// map, taken by the launcher before the emulated PC starts and held until the process ends.
//
// Two runs overlap when a directory that one maps is, or lies inside, or holds a directory that
// the other maps. Each run locks every directory it maps exclusively and every directory above
// one of them shared:
//   - the same directory in both runs meets exclusive against exclusive;
//   - a directory inside another meets the outer run's exclusive lock with the inner run's
//     shared lock on that outer directory, whichever run came first;
//   - runs on separate directories meet only with shared locks on their common ancestors.
// A directory that is both mapped and above another mapped one, or the same directory reached
// through two names, is locked once, in the stronger mode: flock locks of one process conflict
// with each other when they come from separate opens. The locks are taken without waiting and in
// path order, ancestors first, so of two runs that start together at least one gets all of its
// locks.
#pragma once

#include <string>
#include <vector>

#include "platform/drive/drive_mapping.h"

namespace qm::platform {

class RunLock {
 public:
  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the locks of a run over `drives` (absolute, canonical roots). False when another run
  // holds one of the directories: `busy` then names the drive of this run that it overlaps, as
  // "C=/srv/bbs/c", and no lock is kept. A mapped directory that the host does not let this run
  // open or lock (a file system without flock, say) adds a line to `warnings` and is passed
  // over; so is, silently, a directory above one that this run may not read.
  [[nodiscard]] bool Acquire(const std::vector<DriveMapping>& drives, std::string& busy,
                             std::vector<std::string>& warnings);
  // Gives every lock up.
  void Release();

  // After an Acquire that found a directory in use: who holds it, as the host tells (the
  // process id, when it started and the drives it maps, as far as this user may see them), or
  // empty when the host does not say.
  const std::string& holder() const { return holder_; }

 private:
  std::vector<int> descriptors_;
  std::string holder_;
};

}  // namespace qm::platform
