// A host file replaced whole, never seen half-written.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace qm::platform {

// Writes `text` to `path` through a temporary file beside it that is renamed over it once
// whole and synced, so a reader finds the old report or the new one, never a part. False with
// `error` set (the host's reason) when it could not; the temporary file is then removed.
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& text,
                         std::string& error);
// The same with the file's bytes written by `write` as they are made (false when it failed).
bool WriteFileAtomically(const std::filesystem::path& path,
                         const std::function<bool(std::FILE*)>& write, std::string& error);

}  // namespace qm::platform
