/*
 * Puts a ReadCache over a counting drive over the host's files and checks the bytes it returns,
 * the reads that reach the drive below and the spans still held. Calls made on `host_` directly
 * pass by both the cache and the counter: they give the true contents and also play the part of
 * another process writing the file. The last test instead runs an emulated PC through its DOS
 * calls, with a fault injected.
 */
#include "platform/drive/read_cache.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pc_test_util.h"
#include "platform/drive/counting_drive_test_util.h"
#include "platform/drive/posix_drive.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// The same seed gives the same text on any standard library, since the output of mt19937 is fixed
// by the standard. Only capital letters occur, so a `#` or `*` written later stands out.
std::string Pattern(size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  std::mt19937 random(seed);
  for (char& c : bytes) c = static_cast<char>('A' + random() % 26);
  return bytes;
}

class ReadCacheTest : public ::testing::Test {
 protected:
  static constexpr size_t kSpan = 64;  // small spans: every read pattern meets their edges

  fs::path At(const std::string& relative) const { return tree_.path() / relative; }

  // ASSERT macros need a void function, so a failed open is only recorded here and the test goes
  // on with whatever number came back.
  int OpenOrDie(const std::string& relative, uint8_t flags = kOpenReadWrite) {
    const HostResult<int> opened = cache_.Open(At(relative), flags, 0666);
    EXPECT_TRUE(opened.ok()) << relative << ": " << opened.error;
    return opened.value;
  }

  std::string Read(int file, size_t count, uint64_t offset, int* error = nullptr) {
    std::string bytes(count, '\0');
    const HostResult<size_t> read =
        cache_.ReadAt(file, reinterpret_cast<uint8_t*>(bytes.data()), count, offset);
    if (error != nullptr) *error = read.error;
    bytes.resize(read.value);
    return bytes;
  }

  void Write(int file, const std::string& bytes, uint64_t offset) {
    const HostResult<size_t> written =
        cache_.WriteAt(file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), offset);
    ASSERT_TRUE(written.ok());
    ASSERT_EQ(written.value, bytes.size());
  }

  testing::TempDir tree_;
  PosixDrive host_;
  CountingDrive counted_{host_};
  ReadCache cache_{counted_, kSpan};
};

// Reads, writes and truncations in random order on two numbers of one file and a number of
// another: every read answers what the host file holds at that moment.
TEST_F(ReadCacheTest, EveryReadAnswersWhatTheHostHolds) {
  tree_.WriteFile("a.dat", Pattern(1000, 1));
  tree_.WriteFile("b.dat", Pattern(300, 2));
  // The first two numbers share a host identity, so a write through one has to update the spans of
  // the other, while those of the third must stay as they are.
  const int files[] = {OpenOrDie("a.dat"), OpenOrDie("a.dat"), OpenOrDie("b.dat")};
  const int host = host_.Open(At("a.dat"), kOpenRead, 0).value;
  const int host_b = host_.Open(At("b.dat"), kOpenRead, 0).value;
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    const int which = static_cast<int>(random() % 3);
    const int file = files[which];
    const uint64_t offset = random() % 1200;
    // About a third of the counts range up to 199, and those of 64 or more go past the spans to
    // the drive below; the rest stay under 20 and use the spans.
    const size_t count = random() % 3 == 0 ? random() % 200 : random() % 20;
    const unsigned action = random() % 20;
    if (action == 0) {
      Write(file, Pattern(count, step), offset);
    } else if (action == 1 && step % 5 == 0) {
      ASSERT_TRUE(cache_.Truncate(file, offset).ok());
    } else {
      std::string expected(count, '\0');
      const HostResult<size_t> truth = host_.ReadAt(
          which == 2 ? host_b : host, reinterpret_cast<uint8_t*>(expected.data()), count, offset);
      expected.resize(truth.value);
      ASSERT_EQ(Read(file, count, offset), expected)
          << "step " << step << ": file " << which << ", " << count << " bytes at " << offset;
    }
  }
  EXPECT_LE(cache_.spans(), ReadCache::kMaxSpans);
  (void)host_.Close(host);
  (void)host_.Close(host_b);
}

// The file is ten spans long: ten reads, then one at 640 that finds nothing, make 11. With windows
// of 20 stepping by 13, the window at 429 takes byte 448 from the next span, yet the one at 442
// still begins before it; keeping two spans for a file saves reading the earlier one again.
TEST_F(ReadCacheTest, SmallReadsCostOneHostReadASpan) {
  tree_.WriteFile("msg.dat", Pattern(10 * kSpan, 3));
  static const struct {
    const char* name;
    size_t count;
    size_t step;
    uint64_t host_reads;
  } kCases[] = {
      {"sequential small reads", 7, 7, 10 + 1},  // one a span, one more to find the end
      {"overlapping windows", 20, 13, 10 + 1},
      {"a read of a whole span goes to the host itself", kSpan, kSpan, 10 + 1},
  };
  for (const auto& row : kCases) {
    const int file = OpenOrDie("msg.dat", kOpenRead);
    counted_.reads = 0;
    std::string whole;
    for (uint64_t at = 0;; at += row.step) {
      const std::string got = Read(file, row.count, at);
      // Drops the part that this window delivers again: after 20 bytes at 0, the text is cut to 13
      // and grows to 33.
      whole.resize(at);
      whole += got;
      if (got.size() < row.count) break;
    }
    EXPECT_EQ(whole, tree_.ReadFile("msg.dat")) << row.name;
    EXPECT_EQ(counted_.reads, row.host_reads) << row.name;
    // Closing drops the file's spans, so the next row starts with none and its count is its own.
    ASSERT_TRUE(cache_.Close(file).ok());
  }
}

TEST_F(ReadCacheTest, AnotherWritersBytesAreSeenASpanLateAtMost) {
  const std::string first = Pattern(2 * kSpan + 10, 4);
  tree_.WriteFile("msg.dat", first);
  const int file = OpenOrDie("msg.dat", kOpenRead);
  ASSERT_EQ(Read(file, 4, 0), first.substr(0, 4));

  // A node changes a byte of the span in hand and appends a message.
  const int node = host_.Open(At("msg.dat"), kOpenReadWrite, 0).value;
  ASSERT_TRUE(host_.WriteAt(node, reinterpret_cast<const uint8_t*>("#"), 1, 2).ok());
  const std::string appended = "NEW MESSAGE";
  ASSERT_TRUE(host_
                  .WriteAt(node, reinterpret_cast<const uint8_t*>(appended.data()), appended.size(),
                           first.size())
                  .ok());

  EXPECT_EQ(Read(file, 4, 0), first.substr(0, 4)) << "the span in hand is served as read";
  const std::string changed = first.substr(0, 2) + "#" + first.substr(3, 1);
  // The first number stays open, so this one differs from it; spans are looked up by number, so
  // the read through it fills a span of its own.
  const int again = OpenOrDie("msg.dat", kOpenRead);
  EXPECT_EQ(Read(again, 4, 0), changed) << "the next open sees the host as it is";
  // The reads at 64 and 128 each need another span. The second takes the slot of the span at 0, by
  // then the older of the file's two, which is why the last read below asks the host again. Of its
  // 30 bytes 21 arrive: 10 original and 11 appended.
  EXPECT_EQ(Read(file, 4, kSpan), first.substr(kSpan, 4));
  EXPECT_EQ(Read(file, 30, 2 * kSpan), first.substr(2 * kSpan) + appended)
      << "a span that ended at the end of the file is read again for bytes beyond it";
  EXPECT_EQ(Read(file, 4, 0), changed) << "once the reads have moved on from its span";
  (void)host_.Close(node);
}

TEST_F(ReadCacheTest, SpansAreBoundedAndGoWithTheirFiles) {
  std::vector<int> files;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "f" + std::to_string(i);
    tree_.WriteFile(name, Pattern(3 * kSpan, i));
    files.push_back(OpenOrDie(name, kOpenRead));
    // Each of these reads fills one span, so after twenty files the 16 used last remain: those of
    // files 4 to 19.
    ASSERT_EQ(Read(files.back(), 10, kSpan), tree_.ReadFile(name).substr(kSpan, 10));
  }
  EXPECT_EQ(cache_.spans(), ReadCache::kMaxSpans);
  // The first file's span gave way to later ones: its next read asks the host again.
  counted_.reads = 0;
  EXPECT_EQ(Read(files[0], 10, kSpan + 20), tree_.ReadFile("f0").substr(kSpan + 20, 10));
  EXPECT_EQ(counted_.reads, 1u);
  for (int file : files) ASSERT_TRUE(cache_.Close(file).ok());
  EXPECT_EQ(cache_.spans(), 0u);
}

// A host error inside a span is not the read's unless the read itself reaches it; then it
// answers as the host does, with the bytes before the error.
TEST_F(ReadCacheTest, AHostErrorIsMetOnlyByAReadThatReachesIt) {
  const std::string bytes = Pattern(2 * kSpan, 5);
  tree_.WriteFile("msg.dat", bytes);
  const int file = OpenOrDie("msg.dat", kOpenRead);
  // Byte 104 lies in the second span, so filling that span fails and its slot is given up; the
  // read then asks the drive below for just the bytes it still wants. In the last row, bytes 59 to
  // 63 come from the first span and 64 to 103 from that direct read: 5 + 40 = 45.
  counted_.bad_offset = kSpan + 40;
  static const struct {
    const char* name;
    uint64_t offset;
    size_t count;
    int error;
    size_t delivered;
  } kCases[] = {
      {"before the bad byte", kSpan + 2, 10, 0, 10},
      {"up to the bad byte", kSpan + 30, 10, 0, 10},
      {"across the bad byte", kSpan + 30, 20, EIO, 10},
      {"across the span's start to the bad byte", kSpan - 5, 50, EIO, 45},
  };
  for (const auto& row : kCases) {
    int error = 0;
    const std::string got = Read(file, row.count, row.offset, &error);
    EXPECT_EQ(error, row.error) << row.name;
    EXPECT_EQ(got, bytes.substr(row.offset, row.delivered)) << row.name;
  }
  counted_.bad_offset.reset();
  EXPECT_EQ(Read(file, 20, kSpan + 30), bytes.substr(kSpan + 30, 20)) << "nothing bad was kept";
}

// The faults stand above the cache: the n-th read meets its fault whether or not its bytes are
// already cached, and the program's writes are read back through the cache.
TEST(ReadCacheOnThePcTest, FaultsMeetCachedReadsAndWritesAreReadBack) {
  testing::TestPc pc;
  pc.dir().WriteFile("MSG1.DAT", Pattern(5000, 6));
  Dos& dos = pc.machine().dos;
  const uint16_t handle = dos.Open("C:\\MSG1.DAT", 2).value;
  uint8_t buffer[16] = {};
  ASSERT_TRUE(dos.Read(handle, buffer, 16).ok());

  Fault fault;
  fault.op = DosOp::kRead;
  // Counted from the injection: the read above is not included, so the next one passes and the one
  // after it fails.
  fault.nth = 2;
  fault.kind = Fault::Kind::kDeviceError;
  fault.code = kDeviceCrc;
  pc.faults().Inject(fault);
  ASSERT_TRUE(dos.Seek(handle, 0, 0).ok());
  EXPECT_TRUE(dos.Read(handle, buffer, 16).ok()) << "the first read after the fault's injection";
  ASSERT_TRUE(dos.Seek(handle, 0, 0).ok());
  EXPECT_EQ(dos.Read(handle, buffer, 16).error, kDosFailOnInt24) << "the second, cached, fails";
  EXPECT_EQ(dos.LastDeviceError(), kDeviceCrc);

  ASSERT_TRUE(dos.Seek(handle, 0, 4).ok());
  ASSERT_TRUE(dos.Write(handle, reinterpret_cast<const uint8_t*>("****"), 4).ok());
  ASSERT_TRUE(dos.Seek(handle, 0, 0).ok());
  ASSERT_EQ(dos.Read(handle, buffer, 10).value, 10);
  ASSERT_TRUE(dos.Close(handle).ok());  // the write reaches the host at the latest here
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 10),
            pc.dir().ReadFile("MSG1.DAT").substr(0, 10));
  // Matching the host would also hold if the write had been lost on both sides; the stars show
  // that it took effect.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer) + 4, 4), "****");
}

}  // namespace
}  // namespace qm::platform
