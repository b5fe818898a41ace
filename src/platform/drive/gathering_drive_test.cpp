#include "platform/drive/gathering_drive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>

#include "pc_test_util.h"
#include "platform/drive/counting_drive_test_util.h"
#include "platform/drive/posix_drive.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

std::string Pattern(size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  std::mt19937 random(seed);
  for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
  return bytes;
}

// The host as a full or a limited disk shows it: reservations refused with `reserve_error`,
// and writes that take no more than `room` bytes in all.
class LimitedDrive final : public ForwardingDrive {
 public:
  using ForwardingDrive::ForwardingDrive;
  HostStatus Reserve(int file, uint64_t offset, uint64_t length) override {
    if (reserve_error != 0) return HostStatus{reserve_error};
    return below_.Reserve(file, offset, length);
  }
  HostResult<size_t> WriteAt(int file, const uint8_t* buffer, size_t count,
                             uint64_t offset) override {
    const size_t taken = std::min<uint64_t>(count, room);
    room -= taken;
    return below_.WriteAt(file, buffer, taken, offset);
  }
  int reserve_error = 0;
  uint64_t room = UINT64_MAX;
};

class GatheringDriveTest : public ::testing::Test {
 protected:
  static constexpr size_t kBuffer = 64;  // small buffers: every pattern meets their edges

  fs::path At(const std::string& relative) const { return tree_.path() / relative; }

  int OpenOrDie(const std::string& relative, uint8_t flags = kOpenReadWrite) {
    const HostResult<int> opened = gathered_.Open(At(relative), flags, 0666);
    EXPECT_TRUE(opened.ok()) << relative << ": " << opened.error;
    return opened.value;
  }
  std::string Read(int file, size_t count, uint64_t offset) {
    std::string bytes(count, '\0');
    const HostResult<size_t> read =
        gathered_.ReadAt(file, reinterpret_cast<uint8_t*>(bytes.data()), count, offset);
    EXPECT_TRUE(read.ok());
    bytes.resize(read.value);
    return bytes;
  }
  HostResult<size_t> Write(int file, const std::string& bytes, uint64_t offset) {
    return gathered_.WriteAt(file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                             offset);
  }

  testing::TempDir tree_;
  PosixDrive host_;
  CountingDrive counted_{host_};
  LimitedDrive limited_{counted_};
  GatheringDrive gathered_{limited_, kBuffer};
};

// Writes, reads, sizes and truncations in random order on two numbers of one file: every read
// and size answers what was written, and after a flush the host holds it byte for byte.
TEST_F(GatheringDriveTest, ReadsAndSizesSeeEveryWriteAndTheHostGetsThemAll) {
  std::string model = Pattern(300, 1);
  tree_.WriteFile("a.dat", model);
  const int files[] = {OpenOrDie("a.dat"), OpenOrDie("a.dat")};
  std::mt19937 random(5);
  for (int step = 0; step < 20000; ++step) {
    const int file = files[random() % 2];
    const uint64_t offset = random() % 400;
    const size_t count = random() % 4 == 0 ? random() % 70 : random() % 8;
    const unsigned action = random() % 16;
    if (action < 8) {
      const std::string bytes = Pattern(count, step);
      const HostResult<size_t> written = Write(file, bytes, offset);
      ASSERT_TRUE(written.ok() && written.value == count) << step;
      if (count == 0) continue;
      if (model.size() < offset) model.resize(offset, '\0');
      model.replace(offset, std::min(count, model.size() - offset), bytes);
    } else if (action == 8 && step % 8 == 0) {
      ASSERT_TRUE(gathered_.Truncate(file, offset).ok());
      model.resize(offset, '\0');
    } else if (action == 9) {
      const HostResult<uint64_t> size = gathered_.Size(file);
      ASSERT_TRUE(size.ok());
      ASSERT_EQ(size.value, model.size()) << step;
    } else {
      ASSERT_EQ(Read(file, count, offset), offset < model.size() ? model.substr(offset, count) : "")
          << step;
    }
  }
  ASSERT_TRUE(gathered_.Flush().ok());
  EXPECT_TRUE(tree_.ReadFile("a.dat") == model);
}

// Scattered writes within a buffer reach the host as one write, the bytes between them read
// back just before: what a node changed there in the meantime stays, and so does what it
// appended past the last byte written.
TEST_F(GatheringDriveTest, ScatteredWritesGoDownAsOneAndKeepANodesBytes) {
  tree_.WriteFile("m.dat", std::string(100, '.'));
  const int file = OpenOrDie("m.dat");
  for (uint64_t at : {10, 30, 50}) ASSERT_TRUE(Write(file, "**", at).ok());
  EXPECT_EQ(counted_.writes, 0u);
  // A node sets a flag between two of them and appends a message.
  const int node = host_.Open(At("m.dat"), kOpenReadWrite, 0).value;
  ASSERT_TRUE(host_.WriteAt(node, reinterpret_cast<const uint8_t*>("F"), 1, 40).ok());
  ASSERT_TRUE(host_.WriteAt(node, reinterpret_cast<const uint8_t*>("NEW"), 3, 100).ok());
  ASSERT_TRUE(gathered_.Close(file).ok());
  (void)host_.Close(node);
  EXPECT_EQ(counted_.writes, 1u);
  std::string expected(100, '.');
  for (size_t at : {10, 30, 50}) expected.replace(at, 2, "**");
  expected[40] = 'F';
  EXPECT_EQ(tree_.ReadFile("m.dat"), expected + "NEW");
}

// Appends are held a buffer at a time with room reserved ahead; where the host cannot
// reserve, or the disk is full, each write goes through and meets the host's answer itself.
TEST_F(GatheringDriveTest, AppendsAreHeldOnlyWhereRoomIsReserved) {
  static const struct {
    const char* name;
    int reserve_error;
    uint64_t room;
    uint64_t host_writes;  // for 40 appends of 8 bytes
    size_t last_written;   // by the last append
  } kCases[] = {
      {"room reserved", 0, UINT64_MAX, 40 * 8 / kBuffer, 8},
      {"no way to reserve", EOPNOTSUPP, UINT64_MAX, 40, 8},
      {"a full disk", ENOSPC, 39 * 8 + 3, 40, 3},
  };
  for (const auto& row : kCases) {
    tree_.WriteFile("log.txt", "");
    limited_.reserve_error = row.reserve_error;
    limited_.room = row.room;
    counted_.writes = 0;
    const int file = OpenOrDie("log.txt");
    HostResult<size_t> written;
    for (int line = 0; line < 40; ++line) written = Write(file, "line   \n", line * 8);
    EXPECT_EQ(written.value, row.last_written) << row.name;
    ASSERT_TRUE(gathered_.Close(file).ok()) << row.name;
    EXPECT_EQ(counted_.writes, row.host_writes) << row.name;
    EXPECT_EQ(tree_.ReadFile("log.txt").size(), 39 * 8 + row.last_written) << row.name;
  }
}

// A held write the host takes only part of is the answer of the call that hands it down: the
// file's next write, which then does nothing, or its close.
TEST_F(GatheringDriveTest, AShortWriteAtAHandDownFailsTheCallThatMadeIt) {
  tree_.WriteFile("m.dat", std::string(200, '.'));
  int file = OpenOrDie("m.dat");
  ASSERT_TRUE(Write(file, "**", 10).ok());
  limited_.room = 1;
  EXPECT_EQ(gathered_.Close(file).error, ENOSPC);

  limited_.room = 0;
  file = OpenOrDie("m.dat");
  ASSERT_TRUE(Write(file, "**", 10).ok());
  const HostResult<size_t> next = Write(file, "**", 150);  // past the buffer: a hand-down
  EXPECT_EQ(next.error, ENOSPC);
  EXPECT_EQ(next.value, 0u);
  EXPECT_TRUE(gathered_.Close(file).ok());
  EXPECT_EQ(tree_.ReadFile("m.dat"), "." + std::string(9, '.') + "*" + std::string(189, '.'));
}

}  // namespace
}  // namespace qm::platform
