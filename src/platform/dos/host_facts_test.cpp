/*
 * Tests the facts told of a failed DOS call, and the trace they rest on. The first test makes real
 * calls on a TestPc, begins the failure path and compares the whole text, then lets a second call
 * fail to see that the text stays. The second drives a TracingDrive directly over a refusing drive
 * and a real directory, and looks at the recorded fields. Together they cover both sources of a
 * reason: an error kept in the trace and the host's state looked up afterwards.
 */
#include "platform/dos/host_facts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "pc_test_util.h"
#include "platform/drive/posix_drive.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// The facts of a failure are those of the DOS call in progress when the failure path began,
// told from the host's state.
TEST(HostFactsTest, TheFailedCallIsTheCallInProgressWithTheHostsReason) {
  // Each row makes its call on a fresh machine, so the last DOS call it makes is the one the facts
  // must name.
  static const struct {
    const char* name;
    std::function<void(testing::TestPc&)> call;
    std::string facts;  // {root} stands for drive C's root
  } kCases[] = {
      {"a read-only file opened for writing",
       [](testing::TestPc& pc) {
         pc.dir().WriteFile("RO.DAT", "x");
         // Taking away the owner's write permission is what FailedCall later reads as a read-only
         // file.
         fs::permissions(pc.c_root() / "RO.DAT", fs::perms::owner_write, fs::perm_options::remove);
         EXPECT_FALSE(pc.machine().dos.Open("C:\\RO.DAT", 2).ok());
       },
       "C:\\RO.DAT ({root}/RO.DAT): permission denied (the file is read-only)"},
      {"a directory opened as a file",
       [](testing::TestPc& pc) {
         pc.dir().MakeDir("MSG1.DAT");
         EXPECT_FALSE(pc.machine().dos.Open("C:\\MSG1.DAT", 2).ok());
       },
       "C:\\MSG1.DAT ({root}/MSG1.DAT): is a directory"},
      {"a missing file",
       [](testing::TestPc& pc) { EXPECT_FALSE(pc.machine().dos.Open("C:\\NONE.DAT", 0).ok()); },
       "C:\\NONE.DAT ({root}/NONE.DAT): no such file or directory"},
      {"a missing directory",
       [](testing::TestPc& pc) { EXPECT_FALSE(pc.machine().dos.Open("C:\\NOPE\\X.DAT", 0).ok()); },
       "C:\\NOPE\\X.DAT: {root} has no directory NOPE"},
      {"a drive that is not mapped",
       [](testing::TestPc& pc) { EXPECT_FALSE(pc.machine().dos.Open("D:\\X.DAT", 0).ok()); },
       "D:\\X.DAT: drive D: is not mapped by QUILLMARK_DRIVES"},
      {"a device error the drive answered with",
       [](testing::TestPc& pc) {
         pc.dir().WriteFile("F.DAT", "bytes");
         auto opened = pc.machine().dos.Open("C:\\F.DAT", 0);
         // A failed ASSERT leaves this lambda alone; the loop goes on with the row's other checks.
         ASSERT_TRUE(opened.ok());
         // The fault is aimed at the first read, so the open before it goes through. The trace
         // then holds an error without a host path, and the text shows the DOS name alone.
         pc.faults().Inject(
             {DosOp::kRead, 1, Fault::Kind::kDeviceError, kDeviceNotReady, "", false});
         uint8_t byte = 0;
         EXPECT_FALSE(pc.machine().dos.Read(opened.value, &byte, 1).ok());
       },
       "C:\\F.DAT: device error 02h"},
      {"a call that went well: the file in hand",
       [](testing::TestPc& pc) {
         pc.dir().WriteFile("F.DAT", "bytes");
         // With no error recorded and nothing in the host's state against the call, the text is
         // just the name and its path.
         EXPECT_TRUE(pc.machine().dos.Open("C:\\F.DAT", 0).ok());
       },
       "C:\\F.DAT ({root}/F.DAT)"},
  };
  for (const auto& row : kCases) {
    testing::TestPc pc;
    HostFacts& host = pc.machine().host_facts;
    EXPECT_EQ(host.FailedCall(), "") << row.name << ": no failure yet";
    row.call(pc);
    host.FailurePathBegan();
    std::string facts = row.facts;
    // The placeholder is 6 characters long and stands at most once in a row's text, so one
    // replacement is enough.
    if (size_t at = facts.find("{root}"); at != std::string::npos) {
      facts.replace(at, 6, pc.c_root().string());
    }
    EXPECT_EQ(host.FailedCall(), facts) << row.name;
    // The failure path's own steps fail too (a disk that stays full): the facts stay the
    // first failure's.
    EXPECT_FALSE(pc.machine().dos.Open("C:\\ELSEWHERE\\QUILLMAR.ERR", 0).ok());
    host.FailurePathBegan();
    EXPECT_EQ(host.FailedCall(), facts) << row.name << ": a later failure";
  }
}

// A drive below that refuses to open for writing, as the host does a file of another user.
class DenyingDrive final : public ForwardingDrive {
 public:
  using ForwardingDrive::ForwardingDrive;
  HostResult<int> Open(const fs::path& path, uint8_t flags, uint32_t create_mode) override {
    // Every access mode other than plain reading is refused here, before the drive below sees it.
    if ((flags & kOpenAccessMask) != kOpenRead) return HostResult<int>{0, EACCES};
    return below_.Open(path, flags, create_mode);
  }
};

TEST(HostFactsTest, TheTraceKeepsTheLastHostRefusalOfTheCallButNotAMissingEntry) {
  testing::TempDir dir;
  dir.WriteFile("file", "x");
  PosixDrive host;
  DenyingDrive denying(host);
  TracingDrive trace(denying);
  EXPECT_FALSE(trace.last_call().any);
  EXPECT_TRUE(trace.BeginCall(DosOp::kOpen, "C:\\FILE").ok());
  // The file was made as "file", so on a host that tells case apart "FILE" is missing. Such a miss
  // is an ordinary step in finding a DOS name and must not pass for the reason of a failure.
  EXPECT_EQ(trace.Stat(dir.path() / "FILE", true).error, ENOENT);
  EXPECT_EQ(trace.Open(dir.path() / "file", kOpenReadWrite, 0).error, EACCES);
  EXPECT_TRUE(trace.last_call().any);
  EXPECT_EQ(trace.last_call().op, DosOp::kOpen);
  EXPECT_EQ(trace.last_call().dos_name, "C:\\FILE");
  EXPECT_EQ(trace.last_call().host_error, EACCES);
  // The path kept is that of the refused open, not of the earlier stat.
  EXPECT_EQ(trace.last_call().error_path, dir.path() / "file");
  EXPECT_EQ(HostReason(trace.last_call().host_error), "permission denied");

  // The next call starts afresh, and a read names the file it was opened as.
  EXPECT_TRUE(trace.BeginCall(DosOp::kOpen, "C:\\FILE").ok());
  auto opened = trace.Open(dir.path() / "file", kOpenRead, 0);
  ASSERT_TRUE(opened.ok());
  // BeginCall cleared the EACCES of the call before; a successful open leaves the error at 0.
  EXPECT_EQ(trace.last_call().host_error, 0);
  EXPECT_TRUE(trace.BeginCall(DosOp::kRead, "C:\\FILE").ok());
  uint8_t byte = 0;
  EXPECT_TRUE(trace.ReadAt(opened.value, &byte, 1, 0).ok());
  EXPECT_EQ(trace.last_call().op, DosOp::kRead);
  EXPECT_TRUE(trace.Close(opened.value).ok());
}

}  // namespace
}  // namespace qm::platform
