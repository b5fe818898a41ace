/*
 * Runs TextFiles against real files in a temporary directory, so that what the program reads and
 * writes can be compared byte for byte with what the host holds. The fixture stacks TextFiles on a
 * Dos on a PosixDrive; most tests put bytes straight into the directory, act through TextFiles,
 * and look at the results or at the host file. The failure test does without the fixture's stack:
 * it builds a new one for each row with a FaultyDrive in between, through which a chosen DOS
 * operation can be made to fail.
 */
#include "platform/dos/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "faulty_drive_test_util.h"
#include "pc_test_util.h"
#include "platform/drive/posix_drive.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// What `code` means depends on `kind`: a DOS error number for kDosError, a DeviceError for the two
// device kinds. The full-disk row passes 0.
Fault MakeFault(DosOp op, Fault::Kind kind, uint16_t code) {
  Fault fault;
  fault.op = op;
  fault.kind = kind;
  fault.code = code;
  return fault;
}

// Text files over a DOS whose drive C is a temporary directory (current directory C:\),
// with drive D at its subdirectory "d".
class TextFileTest : public ::testing::Test {
 protected:
  // The directory "d" is made first because drive D is mapped onto it. TextFiles keeps a reference
  // to the Dos it is given, so `dos_` has to exist before `files_`.
  TextFileTest() {
    dir_.MakeDir("d");
    DosConfig config;
    config.drives = {{'C', dir_.path()}, {'D', dir_.path() / "d"}};
    dos_ = std::make_unique<Dos>(memory_, config, drive_, warnings_);
    files_ = std::make_unique<TextFiles>(*dos_);
  }

  // A failed open is recorded but does not stop the test. The number returned is then 0, which
  // names no file because numbers start at 1, so later calls with it give 52.
  int16_t OpenOrDie(const std::string& name, TextMode mode) {
    int16_t number = 0;
    EXPECT_EQ(files_->Open(name, mode, number), 0) << name;
    return number;
  }

  // Every line, read the way the program reads its files: until the end-of-file test.
  std::vector<std::string> Lines(const std::string& name) {
    std::vector<std::string> lines;
    const int16_t f = OpenOrDie(name, TextMode::kInput);
    // The loop also ends when AtEnd itself fails, which then shows as missing lines in the
    // caller's comparison. Blanks and line ends at the end of a file never become lines here:
    // after "ONE\r\n" with only "  \r\n\r\n" left, AtEnd is already true, though ReadLine would
    // still give a line of two blanks.
    for (bool at_end = false; files_->AtEnd(f, at_end) == 0 && !at_end;) {
      std::string line;
      // ASSERT_EQ cannot be used in a function that returns a value, so a failed read is recorded
      // and the loop goes on.
      EXPECT_EQ(files_->ReadLine(f, line), 0);
      lines.push_back(line);
    }
    EXPECT_EQ(files_->Close(f), 0);
    return lines;
  }

  // Members are destroyed in reverse order, so `files_` goes before the Dos it refers to, and the
  // directory goes last. Keep this order when adding members.
  testing::TempDir dir_;
  Memory memory_;
  PosixDrive drive_;
  Warnings warnings_;
  std::unique_ptr<Dos> dos_;
  std::unique_ptr<TextFiles> files_;
};

TEST_F(TextFileTest, LineEndsAndCtrlZ) {
  // The read-boundary row counts on chunks of 4096 bytes: 4095 letters and the CR fill the first,
  // so the LF is found only by reading again while the line end is being taken. If the chunk size
  // changes, this row must change with it. The two rows of 100000 blanks exceed the 65536 that
  // AtEnd keeps, which sends it through BlanksToEnd and the seek back.
  static const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } kCases[] = {
      {"CR LF", "ONE\r\nTWO\r\n", {"ONE", "TWO"}},
      {"lone LF and lone CR", "ONE\nTWO\rTHREE", {"ONE", "TWO", "THREE"}},
      {"LF CR is two line ends", "ONE\n\rTWO", {"ONE", "", "TWO"}},
      {"no line end at the end", "ONE\r\nTWO", {"ONE", "TWO"}},
      {"empty lines inside", "ONE\r\n\r\n\r\nTWO\r\n", {"ONE", "", "", "TWO"}},
      {"only line ends and blanks left", "ONE\r\n  \r\n\r\n", {"ONE"}},
      {"empty file", "", {}},
      {"Ctrl-Z inside a line ends the text", "ONE\r\nTW\x1aO\r\nTHREE\r\n", {"ONE", "TW"}},
      {"Ctrl-Z first", "\x1aONE\r\n", {}},
      {"CR LF across a read boundary",
       std::string(4095, 'a') + "\r\nB",
       {std::string(4095, 'a'), "B"}},
      {"bytes kept as they are", "\xe1\x01\tx \r\n", {"\xe1\x01\tx "}},
      {"blanks beyond what the end test keeps, then a line", std::string(100000, '\n') + "LAST\r\n",
       [] {
         // Each of the 100000 line feeds ends an empty line. The first AtEnd finds the "L" at
         // position 100000 and remembers it, and the calls up to that position are answered from
         // there.
         std::vector<std::string> lines(100000);
         lines.emplace_back("LAST");
         return lines;
       }()},
      {"blanks beyond what the end test keeps, then a Ctrl-Z",
       "ONE\r\n" + std::string(100000, ' ') + "\x1aTWO\r\n",
       {"ONE"}},
  };
  for (const auto& row : kCases) {
    dir_.WriteFile("LINES.TXT", row.bytes);
    EXPECT_EQ(Lines("LINES.TXT"), row.lines) << row.name;
  }
}

// Floods of blank lines before, between and after the lines: the end-of-file test after each
// line looks at each byte once and keeps a bounded part of the flood, so megabytes of them
// read as fast as any other lines.
TEST_F(TextFileTest, AFloodOfBlankLinesIsReadInOnePass) {
  // Two MiB, far more than AtEnd keeps in the buffer. The first flood is 1048576 CR LF pairs, so
  // that many empty lines precede KEY=1. Scanning ahead afresh after each of them would take time
  // growing with the square of the flood.
  const size_t flood = 2 * 1024 * 1024;
  std::string bytes;
  for (size_t i = 0; i < flood / 2; ++i) bytes += "\r\n";
  bytes += "KEY=1\r\n";
  bytes += std::string(flood, ' ') + "\r\n" + std::string(flood, '\n');
  dir_.WriteFile("FLOOD.CFG", bytes);
  const std::vector<std::string> lines = Lines("FLOOD.CFG");
  // This must stop the test on a mismatch, since back() on an empty vector is undefined. The one
  // line beyond the empty ones is KEY=1; the blanks after it give no line because AtEnd is true
  // there.
  ASSERT_EQ(lines.size(), flood / 2 + 1);
  EXPECT_EQ(lines.back(), "KEY=1");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), ""), static_cast<ptrdiff_t>(flood / 2));
}

TEST_F(TextFileTest, NumbersInFreeForm) {
  // In "1,2 , 3" the first item ends at its comma; the second ends at a blank, and that blank and
  // the comma after it are taken together, so no empty item arises between them. In "1D2" the D is
  // read as an exponent mark, giving 100, and "12abc" keeps the digits before the first letter.
  static const struct {
    const char* name;
    std::string bytes;
    std::vector<double> numbers;
  } kCases[] = {
      {"high-water lines end in a blank", " 5  123 \r\n 7  0 \r\n", {5, 123, 7, 0}},
      {"commas and blanks", "1,2 , 3\r\n", {1, 2, 3}},
      {"blank lines before a number", "\r\n\r\n   9", {9}},
      {"sign, point and exponent", "-4.5E1 +3 .5 1D2", {-45, 3, 0.5, 100}},
      {"an item that is no number reads as 0", "abc 7", {0, 7}},
      {"digits then other text", "12abc", {12}},
      {"Ctrl-Z ends a number", "1\x1a 2", {1}},
      {"lone CR and LF", "1\r2\n3", {1, 2, 3}},
      {"32-bit mark", " 32760  2147483647 \r\n", {32760, 2147483647}},
  };
  for (const auto& row : kCases) {
    dir_.WriteFile("NUMS.TXT", row.bytes);
    const int16_t f = OpenOrDie("NUMS.TXT", TextMode::kInput);
    std::vector<double> numbers;
    for (bool at_end = false; files_->AtEnd(f, at_end) == 0 && !at_end;) {
      // No row expects -1, so a read that reports success without storing a number is told apart
      // from an item that reads as 0.
      double value = -1;
      ASSERT_EQ(files_->ReadNumber(f, value), 0) << row.name;
      numbers.push_back(value);
    }
    EXPECT_EQ(numbers, row.numbers) << row.name;
    double value = 0;
    // AtEnd and ReadNumber must agree: once the first says the end is reached, the second finds no
    // item and gives 62, also in front of a Ctrl-Z.
    EXPECT_EQ(files_->ReadNumber(f, value), 62) << row.name;
    EXPECT_EQ(files_->Close(f), 0) << row.name;
  }
}

TEST_F(TextFileTest, WritesReachTheHostAtOnce) {
  const int16_t f = OpenOrDie("C:\\OUT.TXT", TextMode::kOutput);
  ASSERT_EQ(files_->WriteLine(f, "FIRST"), 0);
  // The host file is read while `f` is still open, so text held back until Close would be missed
  // here.
  EXPECT_EQ(dir_.ReadFile("OUT.TXT"), "FIRST\r\n") << "before the file is closed";
  ASSERT_EQ(files_->Write(f, " 5 "), 0);
  EXPECT_EQ(dir_.ReadFile("OUT.TXT"), "FIRST\r\n 5 ");
  ASSERT_EQ(files_->Close(f), 0);

  // Output truncates; a new file gets the name as the program spells it.
  const int16_t again = OpenOrDie("out.txt", TextMode::kOutput);
  // The lower-case name reaches the existing OUT.TXT, and the open alone empties it, before
  // anything is written.
  EXPECT_EQ(dir_.ReadFile("OUT.TXT"), "");
  ASSERT_EQ(files_->Close(again), 0);
  // The missing file makes the first open fail with "file not found", and Open then creates it.
  // Its length is 0, so no last byte is looked for.
  const int16_t fresh = OpenOrDie("NEW.LOG", TextMode::kAppend);
  ASSERT_EQ(files_->WriteLine(fresh, "A"), 0);
  ASSERT_EQ(files_->Close(fresh), 0);
  EXPECT_EQ(dir_.ReadFile("NEW.LOG"), "A\r\n");
}

TEST_F(TextFileTest, AppendWritesOverAFinalCtrlZ) {
  // Only the last byte counts. "OLD\r\n\x1a" has its Ctrl-Z at position 5, and NEW is written from
  // there. With the Ctrl-Z inside, NEW goes after it, where ReadLine would never reach it, so the
  // result is compared through the host file.
  static const struct {
    const char* name;
    std::string before;
    std::string after;
  } kCases[] = {
      {"final Ctrl-Z", "OLD\r\n\x1a", "OLD\r\nNEW\r\n"},
      {"no Ctrl-Z", "OLD\r\n", "OLD\r\nNEW\r\n"},
      {"Ctrl-Z inside stays", "O\x1aLD\r\n", "O\x1aLD\r\nNEW\r\n"},
      {"empty", "", "NEW\r\n"},
  };
  for (const auto& row : kCases) {
    dir_.WriteFile("APP.LOG", row.before);
    const int16_t f = OpenOrDie("APP.LOG", TextMode::kAppend);
    ASSERT_EQ(files_->WriteLine(f, "NEW"), 0) << row.name;
    ASSERT_EQ(files_->Close(f), 0) << row.name;
    EXPECT_EQ(dir_.ReadFile("APP.LOG"), row.after) << row.name;
  }
}

TEST_F(TextFileTest, DeleteAndRename) {
  dir_.WriteFile("QUILLMAR.DAT", " 1  2 \r\n");
  ASSERT_EQ(files_->Rename("QUILLMAR.DAT", "QUILLMAR.TMP"), 0);
  EXPECT_EQ(dir_.ReadFile("QUILLMAR.TMP"), " 1  2 \r\n");
  // The name is given in lower case to show that it finds the file in upper case.
  ASSERT_EQ(files_->Delete("quillmar.tmp"), 0);
  EXPECT_FALSE(dir_.Exists("QUILLMAR.TMP"));
}

// Each failure number, from the host situation where one can be made, else from an injected
// fault.
TEST_F(TextFileTest, FailureNumbers) {
  // IN.TXT holds exactly one line, so a second read meets the end. RO.TXT loses only the owner's
  // write permission, so opening it for input still works.
  dir_.WriteFile("IN.TXT", "LINE\r\n");
  dir_.WriteFile("TAKEN.TXT", "x");
  dir_.WriteFile("RO.TXT", "x");
  dir_.MakeDir("ADIR");
  fs::permissions(dir_.path() / "RO.TXT", fs::perms::owner_write, fs::perm_options::remove);

  // The helpers capture by copy because their parameters are gone by the time a row runs. The
  // names are string literals, so the copied pointers stay valid.
  auto open = [](const char* name, TextMode mode) {
    return [=](TextFiles& files, Faults&) {
      int16_t number = 0;
      return files.Open(name, mode, number);
    };
  };
  // The fault is set before Open and can strike any DOS call inside it. The sector-not-found row
  // relies on this: its read fault is met by the one-byte read that an append makes at the end of
  // IN.TXT, which happens only because that file is not empty.
  auto open_after = [](Fault fault, const char* name, TextMode mode) {
    return [=](TextFiles& files, Faults& faults) {
      faults.Inject(fault);
      int16_t number = 0;
      return files.Open(name, mode, number);
    };
  };
  // The file is opened before the fault is set, so the failure returned comes from the write.
  auto write_after = [](Fault fault) {
    return [=](TextFiles& files, Faults& faults) {
      int16_t number = 0;
      if (int16_t failure = files.Open("OUT.TXT", TextMode::kOutput, number)) return failure;
      faults.Inject(fault);
      return files.WriteLine(number, "TEXT");
    };
  };
  using Kind = Fault::Kind;
  // The rows share one directory and run in order, so what a row leaves on disk is there for the
  // next. Both renames of IN.TXT must fail, or later rows would lose their file. The expected
  // numbers are written out, so a changed RuntimeFailure value fails here.
  static const struct {
    const char* name;
    std::function<int16_t(TextFiles&, Faults&)> act;
    int16_t failure;
  } kCases[] = {
      {"empty name", open("", TextMode::kInput), 64},
      {"wildcard in name", open("*.TXT", TextMode::kOutput), 64},
      {"name of a directory with separator", open("C:\\ADIR\\", TextMode::kOutput), 64},
      {"unmapped drive", open("Q:\\IN.TXT", TextMode::kInput), 68},
      {"missing file for input", open("NONE.TXT", TextMode::kInput), 53},
      {"missing directory", open("C:\\NONE\\OUT.TXT", TextMode::kOutput), 76},
      {"missing directory for append", open("C:\\NONE\\OUT.TXT", TextMode::kAppend), 76},
      {"directory opened as a text file", open("ADIR", TextMode::kInput), 75},
      {"directory opened for output", open("C:\\ADIR", TextMode::kOutput), 75},
      {"read-only file for output", open("RO.TXT", TextMode::kOutput), 70},
      {"read-only file for append", open("RO.TXT", TextMode::kAppend), 70},
      {"read-only file for input is fine", open("RO.TXT", TextMode::kInput), 0},
      {"host refuses",
       open_after(MakeFault(DosOp::kOpen, Kind::kDosError, 5), "IN.TXT", TextMode::kInput), 70},
      {"too many open files",
       [](TextFiles& files, Faults&) {
         // TextFiles sets no limit of its own and adds a slot for each open file, so the loop ends
         // when DOS refuses another handle.
         for (;;) {
           int16_t number = 0;
           if (int16_t failure = files.Open("IN.TXT", TextMode::kInput, number)) return failure;
         }
       },
       67},
      {"full disk", write_after(MakeFault(DosOp::kWrite, Kind::kDiskFull, 0)), 61},
      {"reading past the end",
       [](TextFiles& files, Faults&) {
         int16_t number = 0;
         std::string line;
         (void)files.Open("IN.TXT", TextMode::kInput, number);
         (void)files.ReadLine(number, line);
         return files.ReadLine(number, line);
       },
       62},
      {"rename onto an existing name",
       [](TextFiles& files, Faults&) { return files.Rename("IN.TXT", "taken.txt"); }, 58},
      {"rename across drives",
       [](TextFiles& files, Faults&) { return files.Rename("IN.TXT", "D:\\IN.TXT"); }, 74},
      {"rename of a missing file",
       [](TextFiles& files, Faults&) { return files.Rename("NONE.TXT", "X.TXT"); }, 53},
      {"delete of a missing file",
       [](TextFiles& files, Faults&) { return files.Delete("NONE.TXT"); }, 53},
      {"delete of a read-only file",
       [](TextFiles& files, Faults&) { return files.Delete("RO.TXT"); }, 70},
      {"file number never opened",
       [](TextFiles& files, Faults&) { return files.WriteLine(9, "X"); }, 52},
      {"writing to a file open for input",
       [](TextFiles& files, Faults&) {
         int16_t number = 0;
         (void)files.Open("IN.TXT", TextMode::kInput, number);
         return files.WriteLine(number, "X");
       },
       54},
      {"drive not ready",
       open_after(MakeFault(DosOp::kOpen, Kind::kDeviceError, kDeviceNotReady), "IN.TXT",
                  TextMode::kInput),
       71},
      {"CRC error", write_after(MakeFault(DosOp::kWrite, Kind::kDeviceError, kDeviceCrc)), 72},
      {"seek error", write_after(MakeFault(DosOp::kWrite, Kind::kDeviceError, kDeviceSeek)), 72},
      {"sector not found",
       open_after(MakeFault(DosOp::kRead, Kind::kDeviceError, kDeviceSectorNotFound), "IN.TXT",
                  TextMode::kAppend),
       72},
      {"write-protect",
       write_after(MakeFault(DosOp::kWrite, Kind::kDeviceError, kDeviceWriteProtect)), 70},
      {"write fault", write_after(MakeFault(DosOp::kWrite, Kind::kDeviceError, kDeviceWriteFault)),
       57},
      {"general failure on create",
       open_after(MakeFault(DosOp::kCreate, Kind::kDeviceError, kDeviceGeneralFailure), "OUT.TXT",
                  TextMode::kOutput),
       57},
      {"device error recorded on a write that went through",
       write_after(MakeFault(DosOp::kWrite, Kind::kDeviceErrorRecorded, kDeviceNotReady)), 71},
      {"read fault while reading",
       [](TextFiles& files, Faults& faults) {
         int16_t number = 0;
         std::string line;
         (void)files.Open("IN.TXT", TextMode::kInput, number);
         // Opening for input reads nothing, so the first read is the one ReadLine makes, and it
         // meets the fault.
         faults.Inject(MakeFault(DosOp::kRead, Kind::kDeviceError, kDeviceReadFault));
         return files.ReadLine(number, line);
       },
       57},
  };
  // A new Dos and TextFiles for each row keep injected faults and files left open, such as those
  // of the row that uses up the handles, from reaching the next.
  for (const auto& row : kCases) {
    Memory memory;
    DosConfig config;
    config.drives = {{'C', dir_.path()}, {'D', dir_.path() / "d"}};
    PosixDrive host;
    FaultyDrive drive(host);
    Warnings warnings;
    Dos dos(memory, config, drive, warnings);
    TextFiles files(dos);
    EXPECT_EQ(row.act(files, drive.faults()), row.failure) << row.name;
  }
}

}  // namespace
}  // namespace qm::platform
