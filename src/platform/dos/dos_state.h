// The emulated DOS's own state and the steps its services share: the handle table, the
// searches of find first / find next, the critical-error handler, and the one way a host
// error (or a drive's answer to a call naming itself) is handled. Only the DOS's own files
// include this.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/stop_request.h"
#include "platform/drive/drive.h"
#include "platform/pc/dos_error.h"

namespace qm::platform {

inline constexpr int kHandleCount = 20;
inline constexpr int kStandardHandles = 5;  // stdin, stdout, stderr, aux, prn
// A host device error that keeps coming back is failed after this many retries.
inline constexpr int kMaxRetries = 8;
// Searches left unfinished (a find first whose caller never reached the end) are forgotten,
// the oldest first, beyond this many.
inline constexpr size_t kMaxSearches = 64;

// What a call does after a device error or a drive's answer: go on (or try the host again),
// give up with an error, or skip the rest (an ignored error; a transfer reports what it did).
enum class AfterHostError { kProceed, kFail, kSkip };

// The largest file DOS can count: positions and sizes are 32 bits.
inline constexpr uint64_t kDosFileLimit = uint64_t{1} << 32;
inline constexpr uint32_t kLastDosPosition = 0xFFFFFFFFu;

struct Handle {
  bool in_use = false;
  bool device = false;
  int file = -1;  // the drive's number of the open file
  std::string dos_name;
  uint8_t access = 0;   // 0 read, 1 write, 2 both
  uint8_t sharing = 0;  // bits 4-6 of the open mode, recorded
  uint32_t position = 0;
  // Host side only, for the check that the file open is still the one at its path: the path,
  // the host file it led to just before the open (unknown for a created file), and the end of
  // the furthest bytes read through the handle.
  std::filesystem::path host_path;
  std::optional<FileStat> identity;
  uint64_t read_end = 0;
};

struct Search {
  uint32_t number = 0;
  std::string specification;
  std::filesystem::path directory;
  std::vector<std::string> candidates;  // host names matching the pattern, byte order
  size_t next = 0;
  uint8_t attributes = 0;
};

struct Dos::Impl {
  Impl(Dos& dos_in, DosConfig config_in, Drive& drive_in, Warnings& warnings_in);

  Dos& dos;
  Drive& drive;
  Warnings& warnings;
  DosConfig config;
  DirectoryListings listings;
  NameResolver resolver;
  std::array<Handle, kHandleCount> handles;
  std::deque<Search> searches;
  uint32_t next_search_number = 1;
  FarPtr dta;
  std::vector<CriticalErrorHandler> natives;
  std::optional<uint8_t> last_device_error;

  // Every DOS call starts here: a stop request ends the program between two calls, with its
  // files closed as at any end of a DOS program.
  void BeginCall() {
    HonourStopRequest(dos);
    last_device_error.reset();
  }
  // Names the call to the drive where faults meet it; its answer is handled as a host error
  // on the first try. A full disk is a write that transfers nothing, as DOS reports it.
  AfterHostError Admit(DosOp op, std::string_view name, uint16_t& error) {
    const HostStatus admitted = drive.BeginCall(op, name);
    if (admitted.ok()) return AfterHostError::kProceed;
    if (op == DosOp::kWrite && IsDiskFull(admitted.error)) return AfterHostError::kSkip;
    return HostError(admitted.error, 0, error);
  }
  // Admit for a call that transfers nothing: true when the call ends here, with `error`
  // (83 for an ignored device error).
  bool AdmitFails(DosOp op, std::string_view name, uint16_t& error) {
    const AfterHostError next = Admit(op, name, error);
    if (next == AfterHostError::kSkip) error = kDosFailOnInt24;
    return next != AfterHostError::kProceed;
  }

  // Hands `code` to the handler interrupt 24h points at; its answer.
  uint8_t AskHandler(uint8_t code);
  // A device error met by a call on its `attempt`-th try: what the call does now.
  AfterHostError DeviceError(uint8_t code, int attempt);
  // The one way a host error met on the `attempt`-th try is handled: a device error goes to
  // the critical-error handler (kFail leaves 83 in `error`), a recorded one is handed to it
  // and the call goes on, any other fails the call with its DOS error in `error`.
  AfterHostError HostError(int host_error, int attempt, uint16_t& error);
  // The one retry loop of the calls that reach the host: `host_call` (the host error of one
  // try, 0 when the call is done) is made again for as long as HostError says so. kProceed
  // when it is done, kSkip when the handler ignored a device error, kFail with `error` set.
  template <typename HostCall>
  AfterHostError Retried(HostCall&& host_call, uint16_t& error) {
    for (int attempt = 0;; ++attempt) {
      const int host_error = host_call();
      if (host_error == 0) return AfterHostError::kProceed;
      const AfterHostError after = HostError(host_error, attempt, error);
      if (after != AfterHostError::kProceed) return after;
    }
  }
  // Retried for a call that transfers nothing: its DOS error, 0 when it is done (83 for an
  // ignored device error).
  template <typename HostCall>
  uint16_t RetriedError(HostCall&& host_call) {
    uint16_t error = kDosOk;
    const AfterHostError after = Retried(std::forward<HostCall>(host_call), error);
    if (after == AfterHostError::kSkip) return kDosFailOnInt24;
    return after == AfterHostError::kFail ? error : uint16_t{kDosOk};
  }
  // Resolves a name; a host device error on the way goes through the critical-error handler.
  DosResult<ResolvedName> Resolve(std::string_view name, bool match_last = true);

  Handle* FindHandle(uint16_t number) {
    if (number >= kHandleCount || !handles[number].in_use) return nullptr;
    return &handles[number];
  }
  // The handle a read (or a write) may use: error 6 for no such handle, 5 when the file was
  // opened for writing only (for reading only).
  Handle* TransferHandle(uint16_t number, bool write, uint16_t& error) {
    Handle* h = FindHandle(number);
    if (h == nullptr) {
      error = kDosInvalidHandle;
    } else if (h->access == (write ? 0 : 1)) {
      error = kDosAccessDenied;
      h = nullptr;
    }
    return h;
  }
  // Opens `path` into a free handle (host device errors through the handler).
  DosResult<uint16_t> OpenHost(const std::filesystem::path& path, uint8_t flags,
                               uint32_t create_mode, std::string dos_name, uint8_t access,
                               uint8_t sharing, std::optional<FileStat> identity);
  void RecordHandle(int number, uint8_t file_table_index);
  void ReleaseHandle(int number);
  // Closes every file of the program, as at its end.
  void CloseFiles();

  // The next entry of `search` that its attributes let through, written into the DTA.
  DosStatus Advance(Search& search);
  void WriteSearchState(const Search& search, uint8_t drive_number, std::string_view pattern);
  uint32_t SearchNumberInDta() const;
  void ForgetSearch(uint32_t number);
};

}  // namespace qm::platform
