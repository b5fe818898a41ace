// The emulated DOS: drives over host directories, handles, find first / find next, the current
// drive and directory, interrupt vectors with the critical-error handler, the program segment
// prefix and its environment. One method per DOS function; each returns the DOS outcome (carry
// and error code) as a result type. Names are DOS names ending at their first zero byte, if any.
// The host's files are reached through a Drive only; each file call that faults count names
// itself to it once (Drive::BeginCall), and its answer is handled as a host error.
//
// Dos is defined in three files named by what they hold: dos_state.cpp (construction and the
// calls on the DOS's own state), dos_files.cpp (the file calls, Open to GetAttributes, and
// HandleFileMoved) and dos_find.cpp (FindFirst, FindNext).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/warnings.h"
#include "platform/drive/drive.h"
#include "platform/drive/drive_mapping.h"
#include "platform/pc/dos_error.h"
#include "platform/pc/memory.h"

namespace qm::platform {

// Thrown by Terminate (INT 21h 4Ch): the program has ended with `status`. The only exception
// that crosses the emulated PC; it unwinds to whoever started the program.
struct ProgramTerminated {
  int status = 0;
};

struct DosConfig {
  std::vector<DriveMapping> drives;
  char current_drive = 'C';
  std::string current_directory;  // DOS form without drive and leading "\", e.g. "WC\\DATA"
  uint8_t version_major = 6;
  uint8_t version_minor = 22;
  std::optional<std::string> path;    // PATH= of the environment block
  std::optional<std::string> wchome;  // WCHOME= of the environment block
  std::string program_name = "C:\\QUILLMAR.EXE";
};

// File attribute bits of find first and of directory entries.
enum FileAttribute : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

// Disk transfer area of find first / find next (43 bytes):
//   0 21  search state: drive (1 = A) at 0, the pattern in blank-padded 8 + 3 form at 1,
//         the search attribute at 12, the number of the search in the DOS's table at 13 (4)
//  21  1  attribute of the entry found
//  22  2  time, 24 2 date (DOS packed form)
//  26  4  size in bytes
//  30 13  name, upper case, zero-ended
inline constexpr uint16_t kDtaAttributeOffset = 21;
inline constexpr uint16_t kDtaSizeOffset = 26;
inline constexpr uint16_t kDtaNameOffset = 30;
inline constexpr uint16_t kDtaBytes = 43;

class Dos {
 public:
  // `drive` and `warnings` must outlive the DOS; what the DOS meets that the host's operator
  // should hear of goes to `warnings`.
  Dos(Memory& memory, DosConfig config, Drive& drive, Warnings& warnings);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // 19h: current drive, 0 = A.
  uint8_t CurrentDrive() const;
  // 47h: current directory of `drive` (0 = default, 1 = A, ...), without drive and leading "\".
  DosResult<std::string> CurrentDirectory(uint8_t drive) const;
  // 30h.
  uint8_t VersionMajor() const;
  uint8_t VersionMinor() const;
  // 51h / 62h: segment of the running program's PSP (environment segment at offset 2Ch).
  uint16_t CurrentPsp() const;

  // 1Ah / 2Fh.
  void SetDta(FarPtr dta);
  FarPtr Dta() const;
  // 25h / 35h.
  void SetVector(uint8_t number, FarPtr handler);
  FarPtr GetVector(uint8_t number) const;

  // The critical-error handler answers with 0 ignore, 1 retry, 2 abort or 3 fail.
  using CriticalErrorHandler = std::function<uint8_t(uint8_t device_error)>;
  // Gives a native routine an address that interrupt 24h can point at.
  FarPtr RegisterCriticalErrorHandler(CriticalErrorHandler handler);

  // Handles: up to 20 per program, 0 to 4 the standard devices (their reads give 0 bytes,
  // their writes are taken and dropped). A device error on the host (EIO) or one the drive
  // answers with goes to the handler that interrupt 24h points at; its answer 3 (fail) makes
  // the call fail with error 83, 1 (retry) repeats it a few times, 0 (ignore) makes a
  // transfer report 0 bytes and any other call fail with 83, 2 (abort) ends the program. A
  // vector that points at no routine of this DOS is DOS's own handler, which fails the call.
  // A host call that a stop signal interrupted ends the program as the stop does.
  //
  // 3Dh: open an existing file; `mode` is the access-and-sharing byte: access in bits 0-2
  // (0 read, 1 write, 2 both, else error 12), sharing recorded but not enforced. Only a
  // regular file opens: a directory, a FIFO, a socket or a device (also through a link) gives
  // 5, and nothing waits for one. Writing to a read-only file (no owner write permission)
  // gives 5, and so does writing to a file of 4 GiB or more, with a host warning naming its
  // size. A host file longer than that reads, and seeks from its end, as if it ended at
  // 4 GiB - 1.
  DosResult<uint16_t> Open(std::string_view name, uint8_t mode);
  // 3Ch: create or truncate; a new file gets the last component exactly as written. An
  // existing entry that is not a regular file gives 5.
  DosResult<uint16_t> Create(std::string_view name, uint8_t attributes);
  // 3Eh.
  DosStatus Close(uint16_t handle);
  // 3Fh / 40h: bytes transferred (fewer than asked at the end of a file or on a full disk).
  DosResult<uint16_t> Read(uint16_t handle, uint8_t* buffer, uint16_t count);
  DosResult<uint16_t> Write(uint16_t handle, const uint8_t* buffer, uint16_t count);
  // A write of 0 bytes sets the file's end at the current position, as DOS does. A full disk
  // transfers fewer bytes (0 when nothing fits) and still reports success.
  // 42h: origin 0 start (the offset taken as unsigned), 1 current position, 2 end; the new
  // position, kept to 32 bits as DOS keeps it; error 1 for another origin.
  DosResult<uint32_t> Seek(uint16_t handle, uint8_t origin, int32_t offset);
  // 41h (5 for a read-only file or a directory), 56h (error 17 across drives, 5 when the
  // new name exists, unless it is the same entry spelled in another case), 43h.
  DosStatus Delete(std::string_view name);
  DosStatus Rename(std::string_view from, std::string_view to);
  DosResult<uint8_t> GetAttributes(std::string_view name);
  // 4Eh / 4Fh into the current DTA: the entries of the directory whose host names match the
  // specification's last component, in byte order of host names, read from the directory as
  // it is at find first. Ordinary and read-only files always; hidden, system and directory
  // entries only when `attributes` asks for them; the volume label never. Error 18 when no
  // (more) entry matches, 3 when the directory is missing. The search is kept in a table of
  // this DOS, its number in the DTA's reserved bytes.
  DosStatus FindFirst(std::string_view specification, uint8_t attributes);
  DosStatus FindNext();

  // 4Ch: closes the program's files and throws ProgramTerminated.
  [[noreturn]] void Terminate(int status);

  // The device error code that the last file call handed to the critical-error handler
  // (as DOS 59h tells after a fail); nullopt when that call met none.
  std::optional<uint8_t> LastDeviceError() const;
  // How often a host directory was listed, for tests of the listing cache.
  uint64_t HostDirectoryReads() const;

  Memory& memory() { return memory_; }

  // Host side, out of the program's sight (no DOS call, nothing it reads or writes): whether
  // the host file open on `handle` has moved away from under it since it was opened: its path
  // now leads to no file, or to another one (device and inode differ), or to one shorter than
  // the bytes read through the handle reach. nullopt while it is still in place (and for a
  // handle that is no file open by name); else the DOS name, the host path and what the host
  // holds there now, in words for a warning. The writes held back for the handle's file go to
  // the host first, so that a yes or no holds for them too.
  std::optional<std::string> HandleFileMoved(uint16_t handle) const;
  // Host side, out of the program's sight: claims the host file open on `handle` for this run
  // until the handle is closed (Drive::Claim), so that no other run changes the same file at
  // the same time, whatever path reaches it. nullopt when the claim holds (and for a handle
  // that is no file, or a file open to read only); else the DOS name, the host path and the
  // process that holds the file, in words for a warning. A host that cannot lock the file
  // leaves it unclaimed, as one without such locks would.
  std::optional<std::string> HandleHeldByAnotherRun(uint16_t handle) const;

  // The host path a DOS name stands for (an existing one where a component matches
  // case-insensitively), for tests and for the program's own text files.
  DosResult<std::filesystem::path> HostPath(std::string_view name) const;
  // The configuration the DOS was started with.
  const DosConfig& config() const;

 private:
  struct Impl;
  Memory& memory_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::platform
