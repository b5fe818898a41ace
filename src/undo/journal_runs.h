// The journals of earlier runs as the undo and journal commands see them: one file a run in
// the journal directory, read whole through the drive seam, each replacement's label decoded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "censor/replacement_label.h"
#include "platform/drive/drive.h"
#include "platform/drive/journal_format.h"

namespace qm {

struct JournalRun {
  std::string id;  // the run id: the journal file's name without its extension
  std::filesystem::path path;
  platform::JournalContents contents;

  // The value of the head's (or, with `tail`, the tail's) fact `name`; empty when none.
  std::string Fact(std::string_view name, bool tail = false) const;
  // The file record of `id`, or nullptr when none checks.
  const platform::JournalFile* File(uint64_t file_id) const;
  // The list's word at `place` (1 = the first), or nullptr when its record is missing.
  const std::string* Word(int32_t place) const;
  // Whether an undo has recorded `replacement` as restored.
  bool IsUndone(const platform::JournalReplacement& replacement) const;
  // Replacements restored by record offset; counts.
  void MarkUndone(const std::vector<uint64_t>& record_offsets);
  size_t undone_count() const { return undone_count_; }

  // Builds the look-ups from `contents`.
  void Index();

 private:
  std::map<uint64_t, size_t> files_;  // file id -> index in contents.files
  std::map<int32_t, size_t> words_;   // place -> index in contents.words
  // Per replacement, in the journal's order (by record offset): whether it was restored.
  std::vector<bool> undone_;
  size_t undone_count_ = 0;
};

// Reads the journal file `path` whole. The host's error when it cannot be read; damaged
// records are the reader's to name (JournalContents::damaged).
platform::HostResult<JournalRun> ReadJournalRun(platform::Drive& drive,
                                                const std::filesystem::path& path);

// Reads only the ends of the journal file `path`: its head and word list from the front (read
// further while no file or replacement record has been met, since the words come first) and
// its tail from the last `tail_bytes`. No file or replacement record is kept, so that a
// look at a large journal costs little memory whatever its size.
platform::HostResult<JournalRun> ReadJournalEnds(platform::Drive& drive,
                                                 const std::filesystem::path& path,
                                                 size_t front_bytes = 1u << 20,
                                                 size_t tail_bytes = 64u << 10);

// The run id of a journal file name, or nothing when the name is not a journal's.
std::optional<std::string> RunIdOf(const std::filesystem::path& path);

// A replacement's label, or nothing when it is not one this program writes.
std::optional<ReplacementLabel> LabelOf(const platform::JournalReplacement& replacement);

// Bytes of code page 437 shown as UTF-8, control characters as blanks.
std::string ShownText(std::string_view cp437);

}  // namespace qm
