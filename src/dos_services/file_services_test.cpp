/*
 * Checks the file services on an emulated PC, from opening a handle through transfers, rewinds and
 * closing, along with the status each step reports. Small helpers hold the by-reference arguments
 * and return the status, and data passes through the RecordBuffer except where a test names its
 * own segment. The fixture opens one 1,000-byte file for reading and writing before each of its
 * tests, and the file position carries over between calls, so the order of calls within a test
 * matters. The later tests build their own machines to cover injected faults, the interrupt
 * vector, directory counts and the DOS version.
 */
#include "dos_services/file_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "dos_services/dir_search.h"
#include "dos_services/record_buffer.h"
#include "pc_test_util.h"

namespace qm {
namespace {

using platform::DeviceError;
using platform::DosOp;
using platform::FarPtr;
using platform::Fault;
using platform::Memory;

// The services take every argument by reference; these helpers hold the arguments.
int16_t Open(const std::string& dos_name, int16_t op, int16_t& handle) {
  // The op doubles as the access byte: 0 reads, 2 reads and writes. An op that FileOpenClose does
  // not know is refused before the mode is used.
  Text name = dos_name + '\0';
  int16_t mode = op;
  int16_t attribute = 0;
  int16_t status = -1;
  FileOpenClose(op, name, mode, attribute, handle, status);
  return status;
}

// The empty name is what selects the close. The handle comes in by value, so the caller keeps its
// number and can use it again to show that DOS no longer accepts it.
int16_t Close(int16_t handle, int16_t op = 0) {
  Text name;
  int16_t mode = 0;
  int16_t attribute = 0;
  int16_t status = -1;
  FileOpenClose(op, name, mode, attribute, handle, status);
  return status;
}

// The size is passed through unchanged, so a test can preset it and see whether a failed call
// wrote to it.
int16_t Size(int16_t handle, int32_t& size) {
  int16_t status = -1;
  FileSize(handle, size, status);
  return status;
}

// A transfer between the file and the RecordBuffer (segment -1: the program's data segment).
int16_t Transfer(int16_t handle, int16_t op, int32_t position, int16_t& count) {
  int16_t segment = kProgramDataSegment;
  int16_t offset = kRecordBufferOffset;
  int16_t status = -1;
  // The count goes in as the bytes wanted and comes back as the bytes moved, but only on status 0.
  // Tests therefore set it again before the next transfer.
  FileReadWrite(handle, op, position, segment, offset, count, status);
  return status;
}

std::string BufferText(int16_t count) {
  // The length is given explicitly because the numbered data contains zero bytes, at which a plain
  // C string would end.
  return std::string(reinterpret_cast<const char*>(RecordBufferBytes()), count);
}

// 1,000 bytes whose value at offset i is i modulo 251, so that every offset is recognisable.
std::string NumberedBytes() {
  std::string bytes(1000, '\0');
  // Values repeat after 251 bytes, so offset 348 holds 348 - 251 = 97 and offset 251 holds 0
  // again. Comparing a run of bytes tells the offsets used in these tests apart.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

class FileServicesTest : public ::testing::Test {
 protected:
  // Opened with op 2 because one test writes to the file. The fatal assertion stops a test from
  // going on with a handle that was not opened.
  void SetUp() override {
    pc_.dir().WriteFile("WC/MSG1.DAT", NumberedBytes());
    ASSERT_EQ(Open("C:\\WC\\MSG1.DAT", 2, handle_), 0);
  }

  testing::TestPc pc_;
  int16_t handle_ = 0;
};

// The read at 500 leaves the file at 510, so the later read at position 0 can return bytes 0 to 3
// only if FileSize moved the file back to its start.
TEST_F(FileServicesTest, SizeIsTheFileLengthAndRewinds) {
  int16_t count = 10;
  FillRecordBuffer(10);
  ASSERT_EQ(Transfer(handle_, 0, 500, count), 0);
  int32_t size = -1;
  ASSERT_EQ(Size(handle_, size), 0);
  EXPECT_EQ(size, 1000);
  count = 4;
  ASSERT_EQ(Transfer(handle_, 0, 0, count), 0);
  EXPECT_EQ(BufferText(4), std::string("\x00\x01\x02\x03", 4));
}

TEST_F(FileServicesTest, PositionZeroTransfersWhereTheFileStands) {
  const std::string bytes = NumberedBytes();
  static const struct {
    const char* name;
    int32_t first_position;  // of a 348-byte read from the start of the file
    int32_t second_position;
    size_t expected_offset;  // where the second read took its bytes from
  } kCases[] = {
      {"position 0 follows the first read", 0, 0, 348},
      {"position 1 seeks to offset 1", 0, 1, 1},
      {"a seek after a seek", 600, 2, 2},
  };
  for (const auto& row : kCases) {
    int32_t size = 0;
    // The size call is here for its rewind: the row before left the file somewhere in the middle,
    // and a first read at position 0 would go on from there.
    ASSERT_EQ(Size(handle_, size), 0) << row.name;
    FillRecordBuffer(348);
    int16_t count = 348;
    ASSERT_EQ(Transfer(handle_, 0, row.first_position, count), 0) << row.name;
    count = 16;
    ASSERT_EQ(Transfer(handle_, 0, row.second_position, count), 0) << row.name;
    EXPECT_EQ(count, 16) << row.name;
    EXPECT_EQ(BufferText(16), bytes.substr(row.expected_offset, 16)) << row.name;
  }
}

// At 900 the file has 100 bytes left, so a request for 348 succeeds with a count of 100. The file
// then stands at its end, and the read at position 0, which does not seek, returns 0 bytes with
// status 0.
TEST_F(FileServicesTest, ShortReadsAtTheEndAreNotErrors) {
  FillRecordBuffer(348);
  int16_t count = 348;
  ASSERT_EQ(Transfer(handle_, 0, 900, count), 0);
  EXPECT_EQ(count, 100);
  EXPECT_EQ(BufferText(100), NumberedBytes().substr(900));
  // The rest of the buffer keeps its blanks.
  EXPECT_EQ(BufferText(348).substr(100), std::string(248, ' '));
  count = 348;
  ASSERT_EQ(Transfer(handle_, 0, 0, count), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(FileServicesTest, WriteReplacesExactlyTheBlockAtItsPosition) {
  FillRecordBuffer(8);
  std::memcpy(RecordBufferBytes(), "********", 8);
  int16_t count = 8;
  ASSERT_EQ(Transfer(handle_, 1, 178, count), 0);
  EXPECT_EQ(count, 8);
  // The file is closed before its contents are compared. Comparing the whole file shows that the
  // bytes around 178 to 185 are unchanged and that the length is still 1,000.
  ASSERT_EQ(Close(handle_), 0);
  std::string expected = NumberedBytes();
  expected.replace(178, 8, "********");
  EXPECT_EQ(pc_.dir().ReadFile("WC/MSG1.DAT"), expected);
}

// A segment other than -1 is used as given. The file's bytes at 251 to 253 are 0, 1 and 2, so the
// first and the last land at offsets 0x10 and 0x12.
TEST_F(FileServicesTest, BufferAtAnExplicitSegment) {
  int16_t segment = 0x2000;
  int16_t offset = 0x0010;
  int16_t op = 0;
  int32_t position = 251;
  int16_t count = 3;
  int16_t status = -1;
  FileReadWrite(handle_, op, position, segment, offset, count, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(pc_.machine().memory.Read8(0x2000, 0x0010), 0);
  EXPECT_EQ(pc_.machine().memory.Read8(0x2000, 0x0012), 2);
}

// Op 7 would be refused with 257 if a name were given, but FileOpenClose looks at the name before
// the op. The second close gets DOS error 6, hence 256 + 6 = 262.
TEST_F(FileServicesTest, EmptyNameClosesWhateverTheOp) {
  int16_t handle = handle_;
  EXPECT_EQ(Close(handle, 7), 0);
  EXPECT_EQ(handle, handle_);
  // Closed: the handle is no longer valid.
  EXPECT_EQ(Close(handle), 262);
}

// Only a transfer at position 0 needs the rewind: it would otherwise go on where the file stands.
TEST_F(FileServicesTest, RewindOnlyForATransferAtPositionZero) {
  const std::string bytes = NumberedBytes();
  static const struct {
    const char* name;
    int32_t position;        // of the transfer the rewind is for
    size_t expected_offset;  // where a read at position 0 then takes its bytes from
  } kCases[] = {
      {"position 0 starts again at the first byte", 0, 0},
      {"any other position leaves the file where it stands", 500, 348},
  };
  for (const auto& row : kCases) {
    int32_t size = 0;
    // Each row starts from the beginning, reads 348 bytes and then asks for the rewind. For
    // position 0 the next read starts at byte 0 again; for 500 nothing is done and it goes on at
    // 348. Bytes 0 and 348 hold 0 and 97, so the two outcomes cannot be confused.
    ASSERT_EQ(Size(handle_, size), 0) << row.name;
    int16_t count = 348;
    ASSERT_EQ(Transfer(handle_, 0, 0, count), 0) << row.name;
    int16_t status = -1;
    RewindForTransferAt(row.position, handle_, status);
    EXPECT_EQ(status, 0) << row.name;
    count = 16;
    ASSERT_EQ(Transfer(handle_, 0, 0, count), 0) << row.name;
    EXPECT_EQ(BufferText(16), bytes.substr(row.expected_offset, 16)) << row.name;
  }
  // A failing rewind reports FileSize's status.
  int16_t closed = handle_;
  // The copy still holds the number after the close, so the seek inside FileSize fails with error
  // 6 and RewindForTransferAt passes on 262.
  ASSERT_EQ(Close(closed), 0);
  int16_t status = -1;
  RewindForTransferAt(0, closed, status);
  EXPECT_EQ(status, 262);
}

// A handle of 0 stands for closed, and the three parts follow it: a close that works sets it, a
// close of 0 asks DOS nothing, and a close that fails leaves the number. The fixture's own copy
// keeps the old number for checking with DOS and for the failing close.
TEST_F(FileServicesTest, CloseHandleMarksTheHandleClosedOnlyWhenDosClosedIt) {
  int16_t handle = handle_;
  int16_t status = -1;
  CloseHandle(handle, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(Close(handle_), 262) << "DOS closed it";

  // Nothing to close.
  status = -1;
  CloseHandle(handle, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(handle, 0);

  // A close that DOS refuses keeps the handle, so that the caller still knows it.
  handle = handle_;
  CloseHandle(handle, status);
  EXPECT_EQ(status, 262);
  EXPECT_EQ(handle, handle_);
}

TEST_F(FileServicesTest, FailedStepsLeaveTheirOutputsAlone) {
  int32_t size = 77;
  // The failing seek is the one to the end of the file. FileSize returns on its status before it
  // writes the size, so 77 stays.
  pc_.faults().Inject(Fault{DosOp::kSeek, 1, Fault::Kind::kDosError, 6, "", false});
  EXPECT_EQ(Size(handle_, size), 262);
  EXPECT_EQ(size, 77);

  int16_t count = 40;
  // Position 10 needs a seek first, which succeeds; the read then fails with error 5 and gives
  // 261. The count keeps the 40 asked for, so a caller must check the status before taking it as
  // bytes moved.
  pc_.faults().Inject(Fault{DosOp::kRead, 1, Fault::Kind::kDosError, 5, "", false});
  EXPECT_EQ(Transfer(handle_, 0, 10, count), 261);
  EXPECT_EQ(count, 40);

  int16_t handle = 99;
  EXPECT_EQ(Open("C:\\WC\\NONE.DAT", 0, handle), 258);
  EXPECT_EQ(handle, 99);
}

// One row per outcome of the library's services, errors included; the device errors come
// through the guard's handler.
TEST(ServiceStatusTest, StatusWords) {
  static const struct {
    const char* name;
    // Null for rows that need no fault. It runs before the action, so a fault on a read or a write
    // waits through the open that the action does first.
    std::function<void(testing::TestPc&)> arrange;
    std::function<int16_t()> act;
    int16_t expected;
  } kCases[] = {
      {"open an existing file", nullptr,
       [] {
         int16_t handle = 0;
         return Open("C:\\WC\\MSG1.DAT", 0, handle);
       },
       0},
      {"open a missing file", nullptr,
       [] {
         int16_t handle = 0;
         return Open("C:\\WC\\MSG2.DAT", 0, handle);
       },
       258},
      {"open in a missing directory", nullptr,
       [] {
         int16_t handle = 0;
         return Open("C:\\NONE\\MSG1.DAT", 0, handle);
       },
       259},
      {"open a directory", nullptr,
       [] {
         int16_t handle = 0;
         return Open("C:\\WC", 0, handle);
       },
       261},
      {"open with an op other than 0 and 2", nullptr,
       [] {
         // FileOpenClose refuses op 5 itself and does not call DOS to open. Its status is built
         // like a DOS error: 256 + 1 for an invalid function.
         int16_t handle = 0;
         return Open("C:\\WC\\MSG1.DAT", 5, handle);
       },
       257},
      {"close an invalid handle", nullptr, [] { return Close(40); }, 262},
      {"size of an invalid handle", nullptr,
       [] {
         int32_t size = 0;
         return Size(40, size);
       },
       262},
      {"read from an invalid handle", nullptr,
       [] {
         int16_t count = 10;
         FillRecordBuffer(10);
         return Transfer(40, 0, 0, count);
       },
       262},
      {"transfer with an op other than 0 and 1", nullptr,
       [] {
         int16_t handle = 0;
         // The file has to be opened first so that the handle is valid and the 257 can come only
         // from the op.
         EXPECT_EQ(Open("C:\\WC\\MSG1.DAT", 0, handle), 0);
         int16_t count = 10;
         return Transfer(handle, 3, 0, count);
       },
       257},
      {"device error on open, failed by the handler",
       [](testing::TestPc& pc) {
         pc.faults().Inject(Fault{DosOp::kOpen, 1, Fault::Kind::kDeviceError,
                                  platform::kDeviceNotReady, "", false});
       },
       [] {
         int16_t handle = 0;
         return Open("C:\\WC\\MSG1.DAT", 0, handle);
       },
       339},
      {"device error on read, failed by the handler",
       [](testing::TestPc& pc) {
         pc.faults().Inject(
             Fault{DosOp::kRead, 1, Fault::Kind::kDeviceError, platform::kDeviceCrc, "", false});
       },
       [] {
         int16_t handle = 0;
         EXPECT_EQ(Open("C:\\WC\\MSG1.DAT", 0, handle), 0);
         int16_t count = 10;
         FillRecordBuffer(10);
         return Transfer(handle, 0, 0, count);
       },
       339},
      {"device error recorded on a read DOS reports as done",
       [](testing::TestPc& pc) {
         pc.faults().Inject(Fault{DosOp::kRead, 1, Fault::Kind::kDeviceErrorRecorded,
                                  platform::kDeviceReadFault, "", false});
       },
       [] {
         int16_t handle = 0;
         EXPECT_EQ(Open("C:\\WC\\MSG1.DAT", 0, handle), 0);
         int16_t count = 10;
         FillRecordBuffer(10);
         return Transfer(handle, 0, 0, count);
       },
       platform::kDeviceReadFault},
      {"device error recorded on a seek of FileSize",
       [](testing::TestPc& pc) {
         // FileSize checks the status after both of its seeks, so an error recorded on the second
         // is reported too, although the size has been written by then.
         pc.faults().Inject(Fault{DosOp::kSeek, 2, Fault::Kind::kDeviceErrorRecorded,
                                  platform::kDeviceSeek, "", false});
       },
       [] {
         int16_t handle = 0;
         EXPECT_EQ(Open("C:\\WC\\MSG1.DAT", 0, handle), 0);
         int32_t size = 0;
         return Size(handle, size);
       },
       platform::kDeviceSeek},
      // Write-protect is device error 0: recorded alone it would read as success.
      {"write-protect recorded on a write DOS reports as done",
       [](testing::TestPc& pc) {
         // The guard records 0x0100 | 0, so the recorded flag is set and the low byte is 0.
         // Returning that byte would mean success; StepStatus gives 339 instead, the same status
         // as a failed call.
         pc.faults().Inject(Fault{DosOp::kWrite, 1, Fault::Kind::kDeviceErrorRecorded,
                                  platform::kDeviceWriteProtect, "", false});
       },
       [] {
         int16_t handle = 0;
         EXPECT_EQ(Open("C:\\WC\\MSG1.DAT", 2, handle), 0);
         int16_t count = 10;
         FillRecordBuffer(10);
         return Transfer(handle, 1, 5, count);
       },
       339},
      {"current directory of an unknown drive", nullptr,
       [] {
         int16_t op = 1;
         int16_t drive = 26;
         Text path(67, ' ');
         int16_t status = -1;
         DirOp(op, drive, path, status);
         return status;
       },
       271},
      {"DirOp with an op other than 1", nullptr,
       [] {
         int16_t op = 2;
         int16_t drive = 0;
         Text path(67, ' ');
         int16_t status = -1;
         DirOp(op, drive, path, status);
         return status;
       },
       257},
      {"FindOnPath of a file that is nowhere", nullptr,
       [] {
         Text name = std::string("NONE.CFG") + '\0';
         int16_t attribute = 0;
         Text result(67, ' ');
         int16_t status = -1;
         FindOnPath(name, attribute, result, status);
         return status;
       },
       258},
      {"FindOnPath of a file in the current directory", nullptr,
       [] {
         Text name = std::string("MSG1.DAT") + '\0';
         int16_t attribute = 0;
         Text result(67, ' ');
         int16_t status = -1;
         FindOnPath(name, attribute, result, status);
         return status;
       },
       0},
  };
  for (const auto& row : kCases) {
    testing::TestPcOptions options;
    // WC is the current directory so that the last row finds MSG1.DAT by its bare name, without
    // any help from PATH.
    options.current_directory = "WC";
    testing::TestPc pc(options);
    pc.dir().WriteFile("WC/MSG1.DAT", NumberedBytes());
    if (row.arrange) row.arrange(pc);
    EXPECT_EQ(row.act(), row.expected) << row.name;
  }
}

// The handler is in force only while a service runs: whatever vector was there before,
// 0000:0000 included, is back afterwards.
TEST(CriticalErrorGuardTest, PutsBackTheVectorThatWasInForce) {
  static const struct {
    const char* name;
    std::optional<FarPtr> vector;  // none: the one DOS starts with
  } kCases[] = {
      {"vector DOS starts with", std::nullopt},
      {"zero vector", FarPtr{0, 0}},
      {"another program's handler", FarPtr{0x1234, 0x5678}},
  };
  for (const auto& row : kCases) {
    testing::TestPc pc;
    pc.dir().WriteFile("A.DAT", "abc");
    platform::Dos& dos = pc.machine().dos;
    if (row.vector) dos.SetVector(0x24, *row.vector);
    // Read after the row's own vector is set, so it is the value in force when the service starts.
    const FarPtr before = dos.GetVector(0x24);
    int16_t handle = 0;
    EXPECT_EQ(Open("C:\\A.DAT", 0, handle), 0) << row.name;
    EXPECT_EQ(dos.GetVector(0x24), before) << row.name;
    // Once more after a failure; the recorded error does not stay for the next service.
    pc.faults().Inject(Fault{DosOp::kRead, 1, Fault::Kind::kDeviceErrorRecorded,
                             platform::kDeviceNotReady, "", false});
    int16_t count = 3;
    FillRecordBuffer(3);
    EXPECT_EQ(Transfer(handle, 0, 0, count), platform::kDeviceNotReady) << row.name;
    EXPECT_EQ(dos.GetVector(0x24), before) << row.name;
    count = 3;
    // The constructor of the new guard clears the error recorded by the read before. Otherwise the
    // seek to position 1 would already report it. The file has 3 bytes, so this read returns 2,
    // which is no error.
    EXPECT_EQ(Transfer(handle, 0, 1, count), 0) << row.name;
  }
}

// The wildcard takes the three message files and the MSGLOCK directory, which makes 4;
// CONFDESC.DAT does not match. A missing directory or drive also counts as 0, so CountMatches
// cannot tell a failure from an absence.
TEST(CountMatchesTest, CountsEveryKindOfEntryButNothingMissing) {
  testing::TestPc pc;
  pc.dir().WriteFile("WC/MSG1.DAT", "x");
  pc.dir().WriteFile("WC/MSG2.DAT", "x");
  pc.dir().WriteFile("WC/MSG12.DAT", "x");
  pc.dir().MakeDir("WC/MSGLOCK");
  pc.dir().WriteFile("WC/CONFDESC.DAT", "x");
  static const struct {
    const char* name;
    const char* specification;
    int16_t expected;
  } kCases[] = {
      {"three files and a directory", "C:\\WC\\MSG*.*", 4},
      {"one exact name", "C:\\WC\\MSG12.DAT", 1},
      {"a directory by name", "C:\\WC\\MSGLOCK", 1},
      {"no match", "C:\\WC\\MSG7.DAT", 0},
      {"missing directory", "C:\\NONE\\MSG*.*", 0},
      {"unknown drive", "Q:\\MSG*.*", 0},
  };
  for (const auto& row : kCases) {
    Text specification = std::string(row.specification) + '\0';
    int16_t count = -1;
    CountMatches(specification, count);
    EXPECT_EQ(count, row.expected) << row.name;
    // The search sets the disk transfer area before its find first and does not put the old one
    // back, so the segment is the program's even when the find fails.
    EXPECT_EQ(pc.machine().dos.Dta().segment, Memory::kProgramDataSegment) << row.name;
  }
}

// The minor number takes the last two digits: 3.30 becomes 3 * 100 + 30 = 330, and 5.0 becomes
// 500. Versions therefore compare in order as plain numbers, 211 below 330.
TEST(DosVersionTest, MajorTimesHundredPlusMinor) {
  static const struct {
    uint8_t major, minor;
    int16_t expected;
  } kCases[] = {{3, 30, 330}, {6, 22, 622}, {5, 0, 500}, {2, 11, 211}};
  for (const auto& row : kCases) {
    testing::TestPcOptions options;
    options.dos_major = row.major;
    options.dos_minor = row.minor;
    testing::TestPc pc(options);
    int16_t version = 0;
    DosVersion(version);
    EXPECT_EQ(version, row.expected);
  }
}

}  // namespace
}  // namespace qm
