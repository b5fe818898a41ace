/*
 * Replays a run's changes on an in-memory picture of the files and works out what could remain if
 * power failed now. Names and bytes are kept apart: current_ and durable_ map names to indexes in
 * inodes_, and each inode holds its synced bytes, its present bytes and the changes between them.
 * Apply must get the changes in run order; it updates the present state at once and queues the
 * change until a sync makes it durable. Losses then lists choices of queued changes to keep, and
 * Survivors lands each choice on the durable state.
 */
#include "power_loss_test_util.h"

#include <fstream>
#include <iterator>

namespace qm::testing {

namespace fs = std::filesystem;
using Kind = platform::FaultyDrive::Change::Kind;

void PowerLossModel::AddRoot(const std::string& key, const fs::path& host_root,
                             const fs::path& initial) {
  // Made canonical because NameOf compares paths by their text alone; the weak form also accepts a
  // root that does not exist yet.
  roots_.emplace_back(key, fs::weakly_canonical(host_root));
  const fs::path& files = initial.empty() ? host_root : initial;
  // A root without a directory starts with no files but still gives names to later changes.
  if (!fs::is_directory(files)) return;
  for (const auto& entry : fs::recursive_directory_iterator(files)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    Inode inode;
    inode.durable.assign(std::istreambuf_iterator<char>(in), {});
    inode.current = inode.durable;
    const std::string name = key + "/" + fs::relative(entry.path(), files).generic_string();
    inodes_.push_back(std::move(inode));
    // Both maps share one inode, as a file there at the start has nothing pending.
    current_[name] = durable_[name] = inodes_.size() - 1;
  }
}

std::string PowerLossModel::NameOf(const fs::path& path) const {
  const fs::path full = fs::weakly_canonical(path);
  for (const auto& [key, root] : roots_) {
    // With root /t/r, the path /t/r/A/B gives A/B, while /t/x gives ../x and is refused as
    // outside. The first root that fits wins.
    const fs::path relative = full.lexically_relative(root);
    if (relative == ".") return key;
    if (!relative.empty() && *relative.begin() != "..")
      return key + "/" + relative.generic_string();
  }
  return "";
}

std::string PowerLossModel::DirectoryOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? "" : name.substr(0, slash);
}

// A truncation beyond the end grows the file with NULs, as does a write past it: "cd" at 5 on
// "old" first makes 7 bytes, then fills the last two.
void PowerLossModel::Land(std::string& bytes, const DataChange& change) {
  if (change.truncate) {
    bytes.resize(change.offset);
    return;
  }
  if (bytes.size() < change.offset + change.bytes.size()) {
    bytes.resize(change.offset + change.bytes.size(), '\0');
  }
  bytes.replace(change.offset, change.bytes.size(), change.bytes);
}

void PowerLossModel::Enter(Names& names, const EntryChange& change) {
  switch (change.kind) {
    case EntryChange::Kind::kLink:
      names[change.name] = change.inode;
      break;
    case EntryChange::Kind::kUnlink:
      names.erase(change.name);
      break;
    case EntryChange::Kind::kRename:
      // The source can be missing when the directory it was made in lost that change, since each
      // directory's list is kept or lost by itself. The rename then moves nothing.
      if (auto it = names.find(change.name); it != names.end()) {
        // Taken out first, because the erase ends the iterator's life.
        const size_t inode = it->second;
        names.erase(it);
        names[change.to] = inode;
      }
      break;
  }
}

void PowerLossModel::KeepEntries(const std::string& directory, size_t count) {
  std::vector<EntryChange>& pending = pending_entries_[directory];
  for (size_t i = 0; i < count && i < pending.size(); ++i) Enter(durable_, pending[i]);
  pending.erase(pending.begin(),
                pending.begin() + static_cast<long>(std::min(count, pending.size())));
}

void PowerLossModel::Apply(const platform::FaultyDrive::Change& change) {
  const std::string name = NameOf(change.path);
  if (name.empty()) return;
  const std::string directory = DirectoryOf(name);
  auto data = [&](DataChange d) {
    // The name is looked up in the present state, so a write after a rename reaches the same inode
    // under its new name. A change to an unknown name is ignored.
    auto it = current_.find(name);
    if (it == current_.end()) return;
    Inode& inode = inodes_[it->second];
    Land(inode.current, d);
    inode.pending.push_back(std::move(d));
  };
  auto sync_data = [&] {
    auto it = current_.find(name);
    if (it == current_.end()) return;
    Inode& inode = inodes_[it->second];
    inode.durable = inode.current;
    inode.pending.clear();
  };
  switch (change.kind) {
    case Kind::kCreate:
      // A create of a name already there adds no entry; it counts as a truncation to 0, which can
      // itself be lost.
      if (current_.count(name) > 0) {
        data({true, 0, {}});
      } else {
        inodes_.push_back({});
        current_[name] = inodes_.size() - 1;
        pending_entries_[directory].push_back(
            {EntryChange::Kind::kLink, name, {}, inodes_.size() - 1});
      }
      break;
    case Kind::kWrite:
      data({false, change.offset, change.bytes});
      break;
    case Kind::kTruncate:
      data({true, change.offset, {}});
      break;
    case Kind::kRename: {
      const std::string to = NameOf(change.to);
      EntryChange rename{EntryChange::Kind::kRename, name, to, 0};
      // Entered before the move below empties the strings. The inode number stays 0, as Enter
      // finds the file by its name.
      Enter(current_, rename);
      // Kept or lost whole, with the changes of the directory it lands in.
      pending_entries_[DirectoryOf(to)].push_back(std::move(rename));
      break;
    }
    case Kind::kUnlink: {
      EntryChange unlink{EntryChange::Kind::kUnlink, name, {}, 0};
      // Only the name goes. The inode stays in inodes_, because durable_ may still lead to it if
      // the unlink is lost.
      Enter(current_, unlink);
      pending_entries_[directory].push_back(std::move(unlink));
      break;
    }
    case Kind::kMakeDirectory:
    case Kind::kRemoveDirectory:
      break;
    case Kind::kSyncData:
      sync_data();
      break;
    case Kind::kSyncFile: {
      sync_data();
      const std::vector<EntryChange>& pending = pending_entries_[directory];
      // Searches from the newest change for the one that gave the file this name, and keeps the
      // list up to and including it. With A made, then B made, a sync of A keeps 1 change and B's
      // stays pending.
      for (size_t i = pending.size(); i > 0; --i) {
        const EntryChange& e = pending[i - 1];
        if ((e.kind == EntryChange::Kind::kLink && e.name == name) ||
            (e.kind == EntryChange::Kind::kRename && e.to == name)) {
          KeepEntries(directory, i);
          // KeepEntries has just erased from the list that pending and e refer to, so the loop
          // must not go on.
          break;
        }
      }
      break;
    }
    case Kind::kSyncDirectory: {
      // The path is the directory itself.
      KeepEntries(name, pending_entries_[name].size());
      break;
    }
  }
}

// Counts through current_, so changes to a file that no longer has a name are left out. Survivors
// walks the same order to read keep_data.
size_t PowerLossModel::pending_data() const {
  size_t count = 0;
  for (const auto& [name, inode] : current_) count += inodes_[inode].pending.size();
  return count;
}

// Gives 2 losses, 2 more for each pending data change and 2 for each pending entry change: two
// writes and three entry changes make 12. Trying every subset would double with each write
// instead.
std::vector<PowerLossModel::Loss> PowerLossModel::Losses() const {
  const size_t data = pending_data();
  std::map<std::string, size_t> all_entries;
  std::map<std::string, size_t> no_entries;
  for (const auto& [directory, pending] : pending_entries_) {
    // A list emptied by a sync stays in the map.
    if (pending.empty()) continue;
    all_entries[directory] = pending.size();
    no_entries[directory] = 0;
  }
  std::vector<Loss> losses;
  losses.push_back({"nothing lost", std::vector<bool>(data, true), all_entries});
  losses.push_back({"everything unsynced lost", std::vector<bool>(data, false), no_entries});
  for (size_t i = 0; i < data; ++i) {
    Loss lost_alone{"data change " + std::to_string(i) + " lost", std::vector<bool>(data, true),
                    all_entries};
    lost_alone.keep_data[i] = false;
    losses.push_back(std::move(lost_alone));
    Loss kept_alone{"data change " + std::to_string(i) + " kept alone",
                    std::vector<bool>(data, false), all_entries};
    kept_alone.keep_data[i] = true;
    losses.push_back(std::move(kept_alone));
  }
  for (const auto& [directory, count] : all_entries) {
    // Stops short of count, as "nothing lost" already keeps the full list. The other directories
    // keep all of theirs.
    for (size_t kept = 0; kept < count; ++kept) {
      for (const bool keep_data : {true, false}) {
        Loss loss{directory + ": " + std::to_string(kept) + " of " + std::to_string(count) +
                      " entry changes kept" + (keep_data ? "" : ", data lost"),
                  std::vector<bool>(data, keep_data), all_entries};
        loss.keep_entries[directory] = kept;
        losses.push_back(std::move(loss));
      }
    }
  }
  return losses;
}

std::map<std::string, std::string> PowerLossModel::Survivors(const Loss& loss) const {
  // Works on a copy, so one state of the model can be asked about loss after loss.
  Names names = durable_;
  for (const auto& [directory, pending] : pending_entries_) {
    auto kept = loss.keep_entries.find(directory);
    const size_t count = kept == loss.keep_entries.end() ? 0 : kept->second;
    for (size_t i = 0; i < count && i < pending.size(); ++i) Enter(names, pending[i]);
  }
  // The pending data changes in pending_data()'s order: by the current names, then in turn.
  std::map<size_t, std::string> contents;
  size_t index = 0;
  for (const auto& [name, number] : current_) {
    const Inode& inode = inodes_[number];
    std::string bytes = inode.durable;
    for (const DataChange& change : inode.pending) {
      // The index moves on for dropped changes too. A loss fits only the state it was listed for:
      // at() throws when keep_data is too short.
      if (loss.keep_data.at(index++)) Land(bytes, change);
    }
    contents[number] = std::move(bytes);
  }
  std::map<std::string, std::string> files;
  for (const auto& [name, number] : names) {
    auto it = contents.find(number);
    // An inode reached only through durable_, such as an unlinked file whose unlink was lost, was
    // not rebuilt above and comes back with its synced bytes.
    files[name] = it != contents.end() ? it->second : inodes_[number].durable;
  }
  return files;
}

}  // namespace qm::testing
