#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "faulty_drive_test_util.h"
#include "pc_test_util.h"
#include "platform/drive/posix_drive.h"
#include "platform/pc/dos_error.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

class FaultyDriveTest : public ::testing::Test {
 protected:
  fs::path At(const std::string& relative) const { return tree_.path() / relative; }

  testing::TempDir tree_;
  PosixDrive host_;
  FaultyDrive drive_{host_};
};

TEST_F(FaultyDriveTest, TheNthCallOfAKindOnANameMeetsTheFaultOnce) {
  drive_.faults().Inject(
      Fault{DosOp::kRead, 2, Fault::Kind::kDosError, kDosAccessDenied, "msg", false});
  static const struct {
    DosOp op;
    const char* name;
    bool fails;
  } kCalls[] = {
      {DosOp::kRead, "C:\\WC\\MSG0001", false},   // the first read of a matching name
      {DosOp::kRead, "C:\\WC\\LOG.TXT", false},   // another name is not counted
      {DosOp::kWrite, "C:\\WC\\MSG0001", false},  // nor another kind
      {DosOp::kRead, "c:\\wc\\msg0001", true},    // the second: case does not matter
      {DosOp::kRead, "C:\\WC\\MSG0001", false},   // met once, then gone
  };
  int row = 0;
  for (const auto& call : kCalls) {
    const HostStatus status = drive_.BeginCall(call.op, call.name);
    EXPECT_EQ(!status.ok(), call.fails) << "call " << row;
    if (call.fails) {
      EXPECT_EQ(DosErrorFromErrno(status.error), kDosAccessDenied) << "call " << row;
    }
    ++row;
  }
}

TEST_F(FaultyDriveTest, EachKindIsAnsweredAsAHostErrorAndStickyOnesStay) {
  static const struct {
    const char* name;
    Fault fault;
    DosOp op;
    int error;  // the answer at each of two calls
  } kCases[] = {
      {"device error",
       {DosOp::kOpen, 1, Fault::Kind::kDeviceError, kDeviceNotReady, "", true},
       DosOp::kOpen,
       HostErrorOfDeviceError(kDeviceNotReady, false)},
      {"recorded device error",
       {DosOp::kAny, 1, Fault::Kind::kDeviceErrorRecorded, kDeviceCrc, "", true},
       DosOp::kSeek,
       HostErrorOfDeviceError(kDeviceCrc, true)},
      {"full disk on a write",
       {DosOp::kAny, 1, Fault::Kind::kDiskFull, 0, "", true},
       DosOp::kWrite,
       ENOSPC},
      {"a full disk is nothing to a read",
       {DosOp::kAny, 1, Fault::Kind::kDiskFull, 0, "", true},
       DosOp::kRead,
       0},
  };
  for (const auto& row : kCases) {
    drive_.faults().Clear();
    drive_.faults().Inject(row.fault);
    EXPECT_EQ(drive_.BeginCall(row.op, "A.DAT").error, row.error) << row.name;
    EXPECT_EQ(drive_.BeginCall(row.op, "A.DAT").error, row.error) << row.name << ", again";
  }
  EXPECT_EQ(DeviceErrorOf(HostErrorOfDeviceError(kDeviceNotReady, false)), kDeviceNotReady);
  EXPECT_EQ(RecordedDeviceErrorOf(HostErrorOfDeviceError(kDeviceCrc, true)), kDeviceCrc);
  EXPECT_EQ(DeviceErrorOf(EIO), kDeviceGeneralFailure);
}

TEST_F(FaultyDriveTest, OnlyCallsNamingThemselvesAreCounted) {
  // Host work between two calls (a cache below reading ahead, say) does not move the count.
  tree_.WriteFile("a.dat", "abc");
  auto file = drive_.Open(At("a.dat"), kOpenRead, 0);
  ASSERT_TRUE(file.ok());
  drive_.faults().Inject(
      Fault{DosOp::kAny, 2, Fault::Kind::kDosError, kDosInvalidHandle, "", false});
  uint8_t byte = 0;
  EXPECT_TRUE(drive_.BeginCall(DosOp::kRead, "A.DAT").ok());
  for (uint64_t at = 0; at < 3; ++at) EXPECT_TRUE(drive_.ReadAt(file.value, &byte, 1, at).ok());
  (void)drive_.Size(file.value);
  EXPECT_FALSE(drive_.BeginCall(DosOp::kRead, "A.DAT").ok());
  EXPECT_TRUE(drive_.Close(file.value).ok());
}

TEST_F(FaultyDriveTest, StoppedDeadAfterTheKthChangeItDropsEveryLaterOne) {
  tree_.WriteFile("kept.dat", "original");
  tree_.WriteFile("moved.dat", "m");
  auto file = drive_.Open(At("kept.dat"), kOpenReadWrite, 0);
  ASSERT_TRUE(file.ok());
  drive_.StopDeadAfterChanges(2);
  const uint8_t bytes[] = {'O', 'R'};
  EXPECT_EQ(drive_.WriteAt(file.value, bytes, 1, 0).value, 1u);  // change 1 reaches the host
  EXPECT_TRUE(drive_.Truncate(file.value, 7).ok());              // change 2, the last
  EXPECT_EQ(drive_.changes(), 2u);

  // Every later change reports success and leaves the host's files alone.
  EXPECT_EQ(drive_.WriteAt(file.value, bytes, 2, 0).value, 2u);
  EXPECT_TRUE(drive_.Truncate(file.value, 0).ok());
  EXPECT_TRUE(drive_.Rename(At("moved.dat"), At("new.dat")).ok());
  EXPECT_TRUE(drive_.Unlink(At("moved.dat")).ok());
  EXPECT_TRUE(drive_.MakeDirectory(At("newdir")).ok());
  auto recreated = drive_.Open(At("kept.dat"), kOpenReadWrite | kOpenCreate, 0666);
  ASSERT_TRUE(recreated.ok()) << "an existing file opens as it is";
  EXPECT_EQ(drive_.Open(At("fresh.dat"), kOpenReadWrite | kOpenCreate, 0666).error, EROFS);
  EXPECT_EQ(drive_.changes(), 2u);
  EXPECT_TRUE(drive_.Close(recreated.value).ok());
  EXPECT_TRUE(drive_.Close(file.value).ok());

  EXPECT_EQ(tree_.ReadFile("kept.dat"), "Origina");
  EXPECT_TRUE(tree_.Exists("moved.dat"));
  EXPECT_FALSE(tree_.Exists("new.dat"));
  EXPECT_FALSE(tree_.Exists("newdir"));
  EXPECT_FALSE(tree_.Exists("fresh.dat"));
  // Reads still reach the host.
  uint8_t read[8] = {};
  auto again = drive_.Open(At("kept.dat"), kOpenRead, 0);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(drive_.ReadAt(again.value, read, sizeof read, 0).value, 7u);
  EXPECT_TRUE(drive_.Close(again.value).ok());
}

// Where a test PC stops dead decides what the stop loses: at the inserted drive, a write the
// program made before it still reaches the host when the gathered writes go down; at the
// drive under them, what the drives above still hold is lost with every later change, as a
// killed process loses it.
TEST(TestPcStopDead, UnderTheGatheredWritesWhatTheyHoldIsLostWithTheRest) {
  static const struct {
    bool under_gathering;
    const char* left;
  } kCases[] = {
      {false, "first"},
      {true, ""},
  };
  for (const auto& c : kCases) {
    testing::TestPcOptions options;
    options.host_faulty_drive = true;
    testing::TestPc pc(options);
    Drive& top = pc.machine().tracing_drive;
    auto file = top.Open(pc.c_root() / "A.DAT", kOpenReadWrite | kOpenCreate, 0666);
    ASSERT_TRUE(file.ok());
    // The file was made on the host; the write after it is held above the host's drive.
    if (c.under_gathering) {
      pc.host_faulty_drive().StopDeadAfterChanges(0);
    } else {
      pc.faulty_drive().StopDeadAfterChanges(1);
    }
    const std::string first = "first";
    const std::string second = "second";
    EXPECT_EQ(
        top.WriteAt(file.value, reinterpret_cast<const uint8_t*>(first.data()), first.size(), 0)
            .value,
        first.size());
    EXPECT_EQ(top.WriteAt(file.value, reinterpret_cast<const uint8_t*>(second.data()),
                          second.size(), first.size())
                  .value,
              second.size());
    EXPECT_TRUE(top.Close(file.value).ok());
    EXPECT_EQ(pc.dir().ReadFile("A.DAT"), c.left)
        << "under the gathered writes: " << c.under_gathering;
    EXPECT_EQ(pc.host_faulty_drive().changes(), c.under_gathering ? 1u : 2u);
  }
}

}  // namespace
}  // namespace qm::platform
