/*
 * Drives an in-memory overlay over real temporary directories and checks it from two sides: what
 * later calls on the overlay answer, and what the host tree still holds. Expected answers are
 * written out, asked of the POSIX drive on a copy of the tree, or kept in a plain string that
 * takes the same writes and cuts. Files put on the host directly are the starting state, and
 * whatever goes through the overlay has to show up in its reads, listings and change report while
 * the host keeps its own bytes. Tests that need another drive below or a fresh state make an
 * overlay of their own.
 */
#include "platform/drive/overlay_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "pc_test_util.h"
#include "platform/drive/posix_drive.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry under `root` with its bytes and modification time: what a dry run must leave.
std::map<std::string, std::pair<std::string, int64_t>> HostState(const fs::path& root) {
  std::map<std::string, std::pair<std::string, int64_t>> state;
  // The walk leaves out `root` itself, but a name added to or removed from it shows as a key more
  // or less.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    // lstat takes a link's own time, not that of the file it points to.
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    // The seconds are widened before the multiplication, and nanoseconds are kept so that a write
    // in the same second the tree was made still shows: 2 s and 5 ns give 2'000'000'005.
    const int64_t mtime = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    // A directory has no bytes to compare, but its time counts: creating, renaming or removing an
    // entry on the host would move it.
    const std::string bytes = entry.is_regular_file() ? Slurp(entry.path()) : "";
    state[fs::relative(entry.path(), root).string()] = {bytes, mtime};
  }
  return state;
}

// Googletest builds a new fixture for each test, so no test sees the held changes of another.
class OverlayDriveTest : public ::testing::Test {
 protected:
  // The tree is filled on the host, not through the overlay, so none of it counts as a change.
  // Each digit in "file" equals its offset, which makes expected reads easy to check by eye.
  OverlayDriveTest() {
    tree_.WriteFile("file", "0123456789");
    tree_.WriteFile("dir/old", "old bytes");
    tree_.MakeDir("dir/inner");
    tree_.MakeDir("empty");
  }

  fs::path At(const std::string& relative) const { return tree_.path() / relative; }

  // A failed open is reported but does not end the test; the calls after it then run on whatever
  // number came back.
  int OpenOrFail(const std::string& relative, uint8_t flags) {
    auto opened = overlay_.Open(At(relative), flags, 0666);
    EXPECT_TRUE(opened.ok()) << relative << ": " << opened.error;
    return opened.value;
  }
  void Write(int file, const std::string& bytes, uint64_t offset) {
    auto written = overlay_.WriteAt(file, reinterpret_cast<const uint8_t*>(bytes.data()),
                                    bytes.size(), offset);
    EXPECT_TRUE(written.ok());
    EXPECT_EQ(written.value, bytes.size());
  }
  // The buffer is cut to the count the overlay answers, so a read at the end of the file gives a
  // shorter string, and a byte counted but never filled in stays '?'.
  std::string Read(int file, size_t count, uint64_t offset) {
    std::string bytes(count, '?');
    auto read = overlay_.ReadAt(file, reinterpret_cast<uint8_t*>(bytes.data()), count, offset);
    EXPECT_TRUE(read.ok()) << read.error;
    bytes.resize(read.value);
    return bytes;
  }
  // The whole file as the run sees it now.
  std::string Contents(const std::string& relative) {
    // Opens by path, so it shows what a later open finds and not what an earlier handle holds. One
    // read of 64 KiB covers the small files used here; a longer file would come back cut.
    const int file = OpenOrFail(relative, kOpenRead);
    const std::string bytes = Read(file, 1 << 16, 0);
    EXPECT_TRUE(overlay_.Close(file).ok());
    return bytes;
  }
  // The POSIX drive hands names on in readdir order, which is not defined, so they are sorted
  // before comparing.
  std::vector<std::string> Names(const std::string& relative) {
    auto names = overlay_.ListDirectory(At(relative));
    EXPECT_TRUE(names.ok()) << relative << ": " << names.error;
    std::sort(names.value.begin(), names.value.end());
    return names.value;
  }
  std::map<std::string, std::string> ChangeLines() {
    std::map<std::string, std::string> lines;
    for (const HostChange& change : overlay_.Changes()) {
      lines[fs::relative(change.path, tree_.path()).string()] = change.what;
    }
    return lines;
  }

  // The order matters: the overlay keeps using `host_`, so it is declared after it and destroyed
  // before it.
  testing::TempDir tree_;
  PosixDrive host_;
  OverlayDrive overlay_{host_};
};

TEST_F(OverlayDriveTest, LaterCallsSeeTheChangesAndTheHostKeepsItsBytesAndTimes) {
  // Taken before the first overlay call, as the reference for the comparison at the end.
  const auto before = HostState(tree_.path());

  const int file = OpenOrFail("file", kOpenReadWrite);
  Write(file, "AB", 3);
  Write(file, "xyz", 12);  // past the end: the gap reads as zeros
  // The length is given because the literal holds zero bytes, which would otherwise end the string
  // after 10 characters. The write at 12 makes the file 12 + 3 = 15 bytes long, so a read of 20
  // comes back short.
  EXPECT_EQ(Read(file, 20, 0), std::string("012AB56789\0\0xyz", 15));
  EXPECT_EQ(overlay_.Size(file).value, 15u);
  // Cuts inside the "AB" written at 3: the 'A' stays, the 'B' at 4 goes.
  EXPECT_TRUE(overlay_.Truncate(file, 4).ok());
  // Growing again must not bring back what the cut removed: bytes 4 and 5 read as zeros, neither
  // the earlier 'B' nor the host's '5'.
  Write(file, "!", 6);
  EXPECT_EQ(Read(file, 20, 0), std::string("012A\0\0!", 7));
  EXPECT_TRUE(overlay_.Close(file).ok());
  // Asked by path after the close: the changes belong to the file, not to the handle.
  EXPECT_EQ(overlay_.Stat(At("file"), true).value.size, 7u);

  const int made = OpenOrFail("dir/new", kOpenReadWrite | kOpenCreate);
  Write(made, "fresh", 0);
  EXPECT_TRUE(overlay_.Close(made).ok());
  // This file was never opened through the overlay, so the rename alone has to carry the host's
  // bytes to the new name.
  EXPECT_TRUE(overlay_.Rename(At("dir/old"), At("dir/renamed")).ok());
  EXPECT_TRUE(overlay_.MakeDirectory(At("dir/made")).ok());
  EXPECT_TRUE(overlay_.RemoveDirectory(At("empty")).ok());
  // The listing merges both sides: "inner" comes from the host, "made", "new" and "renamed" from
  // the run, and the host's "old" is hidden.
  EXPECT_EQ(Names("dir"), (std::vector<std::string>{"inner", "made", "new", "renamed"}));
  EXPECT_EQ(Contents("dir/renamed"), "old bytes");
  EXPECT_EQ(Contents("dir/new"), "fresh");
  EXPECT_EQ(overlay_.Stat(At("dir/old"), true).error, ENOENT);
  EXPECT_EQ(overlay_.Stat(At("empty"), true).error, ENOENT);
  EXPECT_EQ(overlay_.Stat(At("dir/made"), true).value.kind, FileKind::kDirectory);
  // A directory that only the run knows lists as empty and without an error, though the host has
  // none there.
  EXPECT_EQ(Names("dir/made"), std::vector<std::string>{});
  EXPECT_TRUE(overlay_.Unlink(At("dir/new")).ok());
  EXPECT_EQ(Names("dir"), (std::vector<std::string>{"inner", "made", "renamed"}));

  // Compared with == so that a failure prints the message alone and not both trees.
  EXPECT_TRUE(HostState(tree_.path()) == before) << "the host changed";
}

TEST_F(OverlayDriveTest, EachHostPathItWouldChangeIsOneLine) {
  tree_.WriteFile("same", "12345");
  tree_.WriteFile("log", "first run\r\n");
  tree_.WriteFile("dir/target", "target");
  tree_.WriteFile("marks", "1 2\r\n");
  tree_.WriteFile("old marks", "1 1\r\n");

  const int file = OpenOrFail("file", kOpenReadWrite);
  // Replaces "23", so two bytes differ from the host's.
  Write(file, "**", 2);
  Write(file, "5", 5);  // the byte it already held
  EXPECT_TRUE(overlay_.Close(file).ok());
  const int same = OpenOrFail("same", kOpenReadWrite);
  // "12345" already holds "234" at 1, so this file must get no line in the report.
  Write(same, "234", 1);
  EXPECT_TRUE(overlay_.Close(same).ok());
  const int log = OpenOrFail("log", kOpenReadWrite);
  // "first run\r\n" is 11 bytes long, so this write starts exactly at the end and only adds.
  Write(log, "second run\r\n", 11);
  EXPECT_TRUE(overlay_.Close(log).ok());
  const int made = OpenOrFail("dir/made", kOpenReadWrite | kOpenCreate);
  Write(made, "new", 0);
  EXPECT_TRUE(overlay_.Close(made).ok());
  // The change is told at the new path, and "dir/old" gets no line of its own.
  EXPECT_TRUE(overlay_.Rename(At("dir/old"), At("dir/target")).ok());
  // The high-water files' rotation: the older one removed, the last one renamed over it, a
  // fresh one written with the same bytes.
  EXPECT_TRUE(overlay_.Unlink(At("old marks")).ok());
  // The run removed "old marks" already, yet the host still has it, so the report speaks of
  // replacing a file.
  EXPECT_TRUE(overlay_.Rename(At("marks"), At("old marks")).ok());
  // In the run's view "marks" is gone after the rename, so the create flag is needed. The host
  // still holds "marks" with the same 5 bytes, which is why its line differs from that of a newly
  // created file.
  const int marks = OpenOrFail("marks", kOpenReadWrite | kOpenCreate);
  Write(marks, "1 2\r\n", 0);
  EXPECT_TRUE(overlay_.Close(marks).ok());
  EXPECT_TRUE(overlay_.MakeDirectory(At("made dir")).ok());
  EXPECT_TRUE(overlay_.RemoveDirectory(At("empty")).ok());

  // The whole map is compared, so a line too many fails as well as one missing.
  EXPECT_EQ(ChangeLines(), (std::map<std::string, std::string>{
                               {"file", "2 bytes changed"},
                               {"log", "12 bytes added"},
                               {"dir/made", "created, 3 bytes"},
                               {"dir/target", "renamed from old, replacing the file there"},
                               {"marks", "written anew with the same 5 bytes"},
                               {"old marks", "renamed from marks, replacing the file there"},
                               {"made dir", "directory created"},
                               {"empty", "directory removed"},
                           }));
}

TEST_F(OverlayDriveTest, ACutFileTellsItsLengthsAndAFileGoneIsRemoved) {
  const int file = OpenOrFail("file", kOpenReadWrite);
  // A cut with no write at all is a change too.
  EXPECT_TRUE(overlay_.Truncate(file, 4).ok());
  EXPECT_TRUE(overlay_.Close(file).ok());
  EXPECT_TRUE(overlay_.Unlink(At("dir/old")).ok());
  EXPECT_EQ(ChangeLines(), (std::map<std::string, std::string>{
                               {"file", "cut from 10 bytes to 4 bytes"},
                               {"dir/old", "removed"},
                           }));
}

// The overlay answers a refusal with the host's own error numbers.
TEST_F(OverlayDriveTest, RefusalsCarryTheHostsErrorNumbers) {
  // Each row takes the drive and the root of the tree as arguments, so the same call can be run on
  // the host and on the overlay. The expected numbers are not listed, as the host supplies them.
  static const struct {
    const char* name;
    std::function<int(Drive&, const fs::path&)> call;
  } kCases[] = {
      {"open a missing file",
       [](Drive& d, const fs::path& t) { return d.Open(t / "none", kOpenRead, 0).error; }},
      {"open below a file",
       [](Drive& d, const fs::path& t) { return d.Open(t / "file/x", kOpenRead, 0).error; }},
      {"create below a file",
       [](Drive& d, const fs::path& t) {
         // "file" is a regular file, so the path cannot be walked through it: ENOTDIR.
         return d.Open(t / "file/x", kOpenReadWrite | kOpenCreate, 0666).error;
       }},
      {"create in a missing directory",
       [](Drive& d, const fs::path& t) {
         // Creating a file does not create its directory: ENOENT, not the ENOTDIR of the row
         // before.
         return d.Open(t / "none/x", kOpenReadWrite | kOpenCreate, 0666).error;
       }},
      {"open a directory",
       [](Drive& d, const fs::path& t) { return d.Open(t / "dir", kOpenRead, 0).error; }},
      {"list a file",
       [](Drive& d, const fs::path& t) { return d.ListDirectory(t / "file").error; }},
      {"list a missing directory",
       [](Drive& d, const fs::path& t) { return d.ListDirectory(t / "none").error; }},
      {"make a directory that exists",
       [](Drive& d, const fs::path& t) { return d.MakeDirectory(t / "dir").error; }},
      {"remove a directory that is not empty",
       [](Drive& d, const fs::path& t) { return d.RemoveDirectory(t / "dir").error; }},
      {"remove a file as a directory",
       [](Drive& d, const fs::path& t) { return d.RemoveDirectory(t / "file").error; }},
      {"rename a missing file",
       [](Drive& d, const fs::path& t) { return d.Rename(t / "none", t / "other").error; }},
      {"rename onto a directory",
       [](Drive& d, const fs::path& t) { return d.Rename(t / "file", t / "dir").error; }},
      {"unlink a directory", [](Drive& d, const fs::path& t) { return d.Unlink(t / "dir").error; }},
      {"unlink a missing file",
       [](Drive& d, const fs::path& t) { return d.Unlink(t / "none").error; }},
      {"close a file that is not open",
       [](Drive& d, const fs::path&) { return d.Close(-1).error; }},
      {"size of a file that is not open",
       [](Drive& d, const fs::path&) { return d.Size(-1).error; }},
  };
  for (const auto& row : kCases) {
    // Each call on a copy of the tree: the host's answer first, then the overlay's.
    testing::TempDir copy;
    // The host's call is a real one, and a copy per row keeps one that succeeds from spoiling the
    // tree the other rows use.
    fs::copy(tree_.path(), copy.path(), fs::copy_options::recursive);
    const int host_error = row.call(host_, copy.path());
    // A row the host does not refuse would prove nothing, since two zeros would also match.
    EXPECT_NE(host_error, 0) << row.name;
    // The overlay is shared by all rows; this works because a refused call leaves nothing held.
    EXPECT_EQ(row.call(overlay_, tree_.path()), host_error) << row.name;
  }
}

// A drive below that refuses every change, as a file system mounted read-only or a directory
// of another user does: the overlay is refused the same way, though it changes nothing.
class RefusingDrive final : public ForwardingDrive {
 public:
  using ForwardingDrive::ForwardingDrive;
  HostResult<int> Open(const fs::path& path, uint8_t flags, uint32_t create_mode) override {
    // Only the access bits are compared, as the create flag travels in the same byte.
    if ((flags & kOpenAccessMask) != kOpenRead) return HostResult<int>{0, EROFS};
    return below_.Open(path, flags, create_mode);
  }
  // Answers for the changes that open no file below, such as a removal or a new directory.
  HostStatus CanChange(const fs::path&) override { return HostStatus{EROFS}; }
};

TEST_F(OverlayDriveTest, ARealRunsRefusalsAreMetToo) {
  // The fixture's overlay stands directly on the host drive, so this test needs its own over the
  // refusing one.
  RefusingDrive refusing(host_);
  OverlayDrive overlay(refusing);
  EXPECT_EQ(overlay.Open(At("file"), kOpenReadWrite, 0).error, EROFS);
  // A file that does not exist yet cannot be opened below to ask for access; the refusal has to
  // come from asking about its directory.
  EXPECT_EQ(overlay.Open(At("dir/new"), kOpenReadWrite | kOpenCreate, 0666).error, EROFS);
  EXPECT_EQ(overlay.Unlink(At("file")).error, EROFS);
  EXPECT_EQ(overlay.Rename(At("file"), At("other")).error, EROFS);
  EXPECT_EQ(overlay.MakeDirectory(At("made")).error, EROFS);
  EXPECT_EQ(overlay.RemoveDirectory(At("empty")).error, EROFS);
  auto read = overlay.Open(At("file"), kOpenRead, 0);
  EXPECT_TRUE(read.ok());
  // None of the refused calls may leave an entry behind.
  EXPECT_TRUE(overlay.Changes().empty());
}

TEST_F(OverlayDriveTest, AnUnchangedFileIsTheHostsAndTwoHandlesShareAChangedOne) {
  const int reader = OpenOrFail("file", kOpenRead);
  // A node of the BBS appends meanwhile: an unchanged file shows it.
  tree_.WriteFile("file", "0123456789+");
  // Answered by the host's file as it is now, 11 bytes, not by the 10 it had when opened.
  EXPECT_EQ(overlay_.Size(reader).value, 11u);
  const int writer = OpenOrFail("file", kOpenReadWrite);
  // The first change fixes the host's present bytes as the base, so the '+' appended meanwhile is
  // part of it. The reader, opened before the change, must see the new bytes too.
  Write(writer, "##", 0);
  EXPECT_EQ(Read(reader, 20, 0), "##23456789+");
  EXPECT_TRUE(overlay_.Close(writer).ok());
  EXPECT_TRUE(overlay_.Close(reader).ok());
}

// Writes, truncations and reads at random places against a plain string of the same bytes.
TEST_F(OverlayDriveTest, ExtentsAndStarRangesGiveWhatAPlainCopyGives) {
  // The fixed seed repeats the same sequence on each run, so a failing round and step can be found
  // again.
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    // From 0 to 199 bytes, so an empty host file can come up too, while offsets reach 259 and
    // writes can start past the end.
    std::string host(static_cast<size_t>(random() % 200), 'h');
    for (char& c : host) c = static_cast<char>('a' + random() % 26);
    tree_.WriteFile("random", host);
    // A fresh overlay for each round, because one that had changed "random" before would still
    // hold those changes over the new host file.
    OverlayDrive overlay(host_);
    auto opened = overlay.Open(At("random"), kOpenReadWrite, 0);
    ASSERT_TRUE(opened.ok());
    std::string plain = host;
    for (int step = 0; step < 60; ++step) {
      const uint64_t offset = random() % 260;
      const size_t count = random() % 40;
      // Half the steps write, a quarter read, and one in sixteen sets the length.
      switch (random() % 4) {
        case 0:
        case 1: {
          // Stars alone are kept as their ranges, under the extents: a write of each kind
          // over the other.
          const bool stars = random() % 2 == 0;
          std::string bytes(count, '*');
          for (char& c : bytes) c = stars ? '*' : static_cast<char>('A' + random() % 26);
          (void)overlay.WriteAt(opened.value, reinterpret_cast<const uint8_t*>(bytes.data()), count,
                                offset);
          // A write of no bytes does not lengthen a file, even past its end: 0 bytes at 50 leave a
          // 10-byte file at 10.
          if (count > 0) {
            if (plain.size() < offset + count) plain.resize(offset + count, '\0');
            plain.replace(offset, count, bytes);
          }
          break;
        }
        case 2:
          if (random() % 4 == 0) {
            (void)overlay.Truncate(opened.value, offset / 2);
            // The length, 0 to 129, can also be above the present one; the file then grows with
            // zeros, as resize does here.
            plain.resize(offset / 2, '\0');
          }
          break;
        default: {
          std::string bytes(count, '?');
          auto read =
              overlay.ReadAt(opened.value, reinterpret_cast<uint8_t*>(bytes.data()), count, offset);
          ASSERT_TRUE(read.ok());
          bytes.resize(read.value);
          // A read at or past the end gives nothing. The test comes first because substr throws
          // when the offset is past the end; within the string it clips the count as a short read
          // does.
          const std::string expected =
              offset >= plain.size() ? std::string() : plain.substr(offset, count);
          // Ends the test at the first difference, as every later step would build on it.
          ASSERT_EQ(bytes, expected) << "round " << round << ", step " << step;
        }
      }
    }
    EXPECT_EQ(overlay.Size(opened.value).value, plain.size()) << "round " << round;
    EXPECT_EQ(Slurp(At("random")), host) << "round " << round;
    (void)overlay.Close(opened.value);
  }
}

// A file a run appends megabytes to (a first night's log) moves to a temporary host file: it
// reads back as written, over the host file it started from, which keeps its bytes.
TEST_F(OverlayDriveTest, AFileWrittenPastFourMebibytesReadsAsWritten) {
  const std::string host = "old log line\r\n";
  tree_.WriteFile("QUILLMAR.LOG", host);
  OverlayDrive overlay(host_);
  auto opened = overlay.Open(At("QUILLMAR.LOG"), kOpenReadWrite, 0);
  ASSERT_TRUE(opened.ok());
  std::string plain = host;
  std::mt19937 random(11);
  // The ASSERT inside leaves only this lambda on failure, not the test.
  auto write = [&](const std::string& bytes, uint64_t offset) {
    ASSERT_TRUE(overlay
                    .WriteAt(opened.value, reinterpret_cast<const uint8_t*>(bytes.data()),
                             bytes.size(), offset)
                    .ok());
    if (plain.size() < offset + bytes.size()) plain.resize(offset + bytes.size(), '\0');
    plain.replace(offset, bytes.size(), bytes);
  };
  // Each line adds 102 to 201 bytes, so 5 MiB is reached through tens of thousands of small
  // appends, and the move to the temporary file falls in the middle of them.
  while (plain.size() < (size_t{5} << 20)) {
    std::string line(100 + random() % 100, ' ');
    for (char& c : line) c = static_cast<char>('a' + random() % 26);
    write(line + "\r\n", plain.size());
  }
  // Stars after the move can no longer be kept as a range; they must land in the moved bytes, here
  // over the part that came from the host.
  write("*****", 3);
  // Covers the last two bytes and adds one, so one write both replaces and extends.
  write("NEW", plain.size() - 2);
  ASSERT_TRUE(overlay.Truncate(opened.value, plain.size() - 1000).ok());
  plain.resize(plain.size() - 1000);
  // Leaves a gap of 10 bytes where the cut just removed data; they must read as zeros, not as the
  // old log text.
  write("tail", plain.size() + 10);
  std::string read(plain.size(), '?');
  auto got = overlay.ReadAt(opened.value, reinterpret_cast<uint8_t*>(read.data()), read.size(), 0);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value, plain.size());
  // A bare comparison, so a failure does not print megabytes of text.
  EXPECT_TRUE(read == plain) << "the file reads otherwise than written";
  EXPECT_EQ(overlay.Size(opened.value).value, plain.size());
  EXPECT_EQ(Slurp(At("QUILLMAR.LOG")), host);
  (void)overlay.Close(opened.value);
}

}  // namespace
}  // namespace qm::platform
