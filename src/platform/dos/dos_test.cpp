/*
 * Runs DOS calls against a real temporary directory and checks the DOS error codes, the emulated
 * memory and the host files they leave. In the fixture, calls pass from Dos through FaultyDrive to
 * PosixDrive, so a test can inject a fault between DOS and the host. Two tests build their own Dos
 * over a drive that fails a single kind of host call instead. Find results arrive in the disk
 * transfer area in emulated memory, not as return values, so the helpers read names from there.
 */
#include "platform/dos/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "faulty_drive_test_util.h"
#include "pc_test_util.h"
#include "platform/base/stop_signal.h"
#include "platform/dos/dos_find.h"
#include "platform/drive/posix_drive.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// The fault hits the `nth` operation that matches `op` and, when given, has `name_contains` in its
// file name. It fires once unless `sticky`, which keeps it until the faults are cleared. `kind`
// decides whether `code` is read as a DOS error or a device error.
Fault MakeFault(DosOp op, Fault::Kind kind, uint16_t code, int nth = 1,
                std::string name_contains = "", bool sticky = false) {
  Fault fault;
  fault.op = op;
  fault.nth = nth;
  fault.kind = kind;
  fault.code = code;
  fault.name_contains = std::move(name_contains);
  fault.sticky = sticky;
  return fault;
}

// A DOS over a temporary tree: drive C at its root, drive D at its subdirectory "d".
class DosTest : public ::testing::Test {
 protected:
  // The host directory is "wc" while the configuration says "WC", so even the current directory
  // depends on the case-insensitive lookup. D lies inside C's tree, so the two drives share host
  // files.
  DosTest() {
    tree_.MakeDir("d");
    DosConfig config;
    config.drives = {{'C', tree_.path()}, {'D', tree_.path() / "d"}};
    config.current_directory = "WC";
    config.path = "C:\\UTIL;C:\\WC";
    config.wchome = "C:\\WC";
    tree_.MakeDir("wc");
    dos_ = std::make_unique<Dos>(memory_, config, drive_, warnings_);
  }

  // What CountMatches does: find first, then find next until DOS has no more.
  int Count(const std::string& specification, uint8_t attributes = 0xF7) {
    // Any error ends the loop, not just the end of the matches: a missing path or an injected find
    // fault gives 0 too. A test that needs the reason has to call FindFirst itself.
    int count = 0;
    for (DosStatus s = dos_->FindFirst(specification, attributes); s.ok(); s = dos_->FindNext()) {
      ++count;
    }
    return count;
  }

  std::vector<std::string> Found(const std::string& specification, uint8_t attributes) {
    std::vector<std::string> names;
    const FarPtr dta = dos_->Dta();
    for (DosStatus s = dos_->FindFirst(specification, attributes); s.ok(); s = dos_->FindNext()) {
      names.emplace_back(
          reinterpret_cast<const char*>(memory_.Bytes(dta.segment, dta.offset + kDtaNameOffset)));
    }
    return names;
  }

  uint16_t OpenOrDie(const std::string& name, uint8_t mode) {
    auto opened = dos_->Open(name, mode);
    EXPECT_TRUE(opened.ok()) << name << " error " << opened.error;
    return opened.value;
  }

  testing::TempDir tree_;
  Memory memory_;
  PosixDrive host_;
  FaultyDrive drive_{host_};
  Warnings warnings_;
  // Declared last, so it is destroyed first, while the memory, the drives and the warnings it was
  // built with still exist.
  std::unique_ptr<Dos> dos_;
};

TEST_F(DosTest, NamesResolveCaseInsensitivelyAndStayInsideTheirDrive) {
  tree_.WriteFile("wc/MakeWild.dat", "");
  tree_.WriteFile("wc/msg.dat", "");
  // Two names that differ only in case need a host file system that keeps them apart. Msg.Dat
  // equals neither of them and takes MSG.DAT, because 'M' (4Dh) sorts before 'm' (6Dh).
  tree_.WriteFile("wc/MSG.DAT", "");
  tree_.WriteFile("wc/Msglock/MSG12.LCK", "");
  tree_.WriteFile("d/Data/x.txt", "");
  tree_.WriteFile("top.txt", "");
  static const struct {
    const char* name;
    const char* dos_name;
    uint16_t error;
    const char* host;  // relative to the temporary root
  } kCases[] = {
      {"mixed case found", "C:\\WC\\MAKEWILD.DAT", kDosOk, "wc/MakeWild.dat"},
      {"forward slashes", "C:/wc/makewild.DAT", kDosOk, "wc/MakeWild.dat"},
      {"doubled separator", "C:\\WC\\\\MAKEWILD.DAT", kDosOk, "wc/MakeWild.dat"},
      {"exact match first", "C:\\WC\\msg.dat", kDosOk, "wc/msg.dat"},
      {"first in byte order", "C:\\WC\\Msg.Dat", kDosOk, "wc/MSG.DAT"},
      {"relative to current directory", "MSGLOCK\\MSG12.LCK", kDosOk, "wc/Msglock/MSG12.LCK"},
      {"current drive without letter", "\\TOP.TXT", kDosOk, "top.txt"},
      {"dot and dot-dot", "C:\\WC\\.\\..\\TOP.TXT", kDosOk, "top.txt"},
      {"dot-dot of relative name", "..\\TOP.TXT", kDosOk, "top.txt"},
      {"dot-dot at root stays at root", "C:\\..\\..\\TOP.TXT", kDosOk, "top.txt"},
      {"dot-dot cannot leave drive D", "D:\\..\\TOP.TXT", kDosOk, "d/TOP.TXT"},
      {"other drive relative from root", "d:data\\X.TXT", kDosOk, "d/Data/x.txt"},
      {"new file spelled as given", "C:\\WC\\NEW.TXT", kDosOk, "wc/NEW.TXT"},
      {"missing directory", "C:\\NOPE\\X.TXT", kDosPathNotFound, ""},
      {"file used as directory", "C:\\TOP.TXT\\X", kDosPathNotFound, ""},
      {"unmapped drive", "Q:\\X.TXT", kDosInvalidDrive, ""},
  };
  for (const auto& row : kCases) {
    // Only the last part of a name may be missing: NEW.TXT resolves as spelled, while a missing
    // directory before it is an error. D:\..\TOP.TXT shows this as well: it stays at D's root,
    // where there is no such file, and so gives d/TOP.TXT.
    auto host = dos_->HostPath(row.dos_name);
    EXPECT_EQ(host.error, row.error) << row.name;
    if (host.ok()) {
      EXPECT_EQ(host.value, tree_.path() / row.host) << row.name;
    }
  }
  // A name ends at its first zero byte.
  EXPECT_EQ(dos_->HostPath(std::string("C:\\TOP.TXT\0junk", 15)).value, tree_.path() / "top.txt");
}

TEST_F(DosTest, DotDotIsJudgedOnTheNameAsWritten) {
  // wc/link points elsewhere; "link\.." is the directory the name was written in.
  tree_.WriteFile("other/deep/x.txt", "");
  tree_.WriteFile("wc/here.txt", "");
  fs::create_directory_symlink(tree_.path() / "other/deep", tree_.path() / "wc/link");
  // The host itself would take link/.. to "other", the parent of the link's target, which holds no
  // here.txt. Dropping LINK together with the .. while the name is still text gives wc.
  EXPECT_EQ(dos_->HostPath("C:\\WC\\LINK\\..\\HERE.TXT").value, tree_.path() / "wc/here.txt");
  EXPECT_EQ(dos_->HostPath("C:\\WC\\LINK\\X.TXT").value, tree_.path() / "wc/link/x.txt");
}

TEST_F(DosTest, ExistenceTestsSeeLockFilesTheMomentTheyAppear) {
  tree_.MakeDir("wc/msglock");
  const std::string lock = "C:\\WC\\MSGLOCK\\MSG12.LCK";
  EXPECT_EQ(Count(lock), 0);
  // Another process creates and removes the lock within the same host timestamp tick.
  tree_.WriteFile("wc/msglock/msg12.lck", "");
  EXPECT_EQ(Count(lock), 1);
  tree_.WriteFile("wc/msglock/MSG12.LCK", "");
  EXPECT_EQ(Count(lock), 2) << "two host entries differing only in case both count";
  fs::remove(tree_.path() / "wc/msglock/msg12.lck");
  fs::remove(tree_.path() / "wc/msglock/MSG12.LCK");
  EXPECT_EQ(Count(lock), 0);
}

TEST_F(DosTest, AnUnchangedLargeDirectoryIsListedOnce) {
  for (int i = 0; i < 3000; ++i) tree_.WriteFile("wc/msgs/msg" + std::to_string(i) + ".dat", "");
  // Age the directories past the host's timestamp granularity; their host names are lower
  // case, so each name is looked up in its directory's listing.
  const fs::path dir = tree_.path() / "wc/msgs";
  // Set after the files are made, because creating an entry updates its directory's time. All
  // three directories on the path are aged, since each one's listing is used on the way down.
  struct timeval old[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
  for (const fs::path& d : {tree_.path(), tree_.path() / "wc", dir}) {
    ASSERT_EQ(utimes(d.c_str(), old), 0);
  }

  const uint64_t before = dos_->HostDirectoryReads();
  for (int i = 0; i < 3000; i += 7) {
    ASSERT_EQ(Count("C:\\WC\\MSGS\\MSG" + std::to_string(i) + ".DAT"), 1) << i;
  }
  EXPECT_EQ(Count("C:\\WC\\MSGS\\MSG99999.DAT"), 0);
  // One listing each of the root, wc and msgs serves all 430 finds: 429 for i = 0, 7, ... 2996 and
  // one for a name that is not there.
  EXPECT_EQ(dos_->HostDirectoryReads() - before, 3u);

  // A change is seen at once, even where the host keeps the directory's time.
  tree_.WriteFile("wc/msgs/MSG99999.DAT", "");
  // With the old modification time put back after the file was added, that time alone cannot
  // reveal the change; the new entry must be found all the same.
  ASSERT_EQ(utimes(dir.c_str(), old), 0);
  EXPECT_EQ(Count("C:\\WC\\MSGS\\MSG99999.DAT"), 1);
}

TEST_F(DosTest, FindListsInHostByteOrderWithDosAttributes) {
  tree_.WriteFile("wc/b.txt", "bb");
  tree_.WriteFile("wc/A.TXT", "a");
  tree_.WriteFile("wc/a.txt", "aaa");
  tree_.WriteFile("wc/.hidden.txt", "");
  tree_.WriteFile("wc/ro.txt", "");
  tree_.WriteFile("wc/long-name-file.text", "");
  tree_.WriteFile("wc/noext", "");
  tree_.MakeDir("wc/SUB.TXT");
  fs::permissions(tree_.path() / "wc/ro.txt", fs::perms::owner_write, fs::perm_options::remove);

  static const struct {
    const char* name;
    const char* spec;
    uint8_t attributes;
    std::vector<std::string> found;
  } kCases[] = {
      {"ordinary files only", "*.TXT", 0, {"A.TXT", "A.TXT", "B.TXT", "RO.TXT"}},
      {"hidden and directories asked for",
       "*.txt",
       kAttrHidden | kAttrDirectory,
       {".HIDDEN.TXT", "A.TXT", "SUB.TXT", "A.TXT", "B.TXT", "RO.TXT"}},
      {"question mark", "?.TXT", 0, {"A.TXT", "A.TXT", "B.TXT"}},
      {"no dot means no extension", "*", 0, {"NOEXT"}},
      {"long host name by its full name", "LONG-NAME-FILE.TEXT", 0, {"LONG-NAME-FI"}},
      {"long name by wildcard", "LONG*.TEX?", 0, {"LONG-NAME-FI"}},
      {"plain name, both cases", "C:\\WC\\a.TXT", 0, {"A.TXT", "A.TXT"}},
      {"volume label never", "*.*", kAttrVolume, {}},
      {"nothing matches", "*.ZIP", 0xF7, {}},
  };
  // Names are reported in upper case and cut to 12 characters, but matched by their full host
  // name, so LONG*.TEX? finds long-name-file.text. The order is that of the host's spelling:
  // SUB.TXT comes before a.txt although it is reported between two entries that both read A.TXT.
  for (const auto& row : kCases) {
    EXPECT_EQ(Found(row.spec, row.attributes), row.found) << row.name;
  }

  const FarPtr dta = dos_->Dta();
  ASSERT_TRUE(dos_->FindFirst("RO.TXT", 0).ok());
  EXPECT_EQ(memory_.Read8(dta.segment, dta.offset + kDtaAttributeOffset),
            kAttrReadOnly | kAttrArchive);
  ASSERT_TRUE(dos_->FindFirst("A*.TXT", 0).ok());
  EXPECT_EQ(memory_.Read16(dta.segment, dta.offset + kDtaSizeOffset), 1);  // A.TXT first
  ASSERT_TRUE(dos_->FindNext().ok());
  EXPECT_EQ(memory_.Read16(dta.segment, dta.offset + kDtaSizeOffset), 3);  // then a.txt
  EXPECT_EQ(dos_->FindNext().error, kDosNoMoreFiles);
  EXPECT_EQ(dos_->FindNext().error, kDosNoMoreFiles);
  EXPECT_EQ(dos_->FindFirst("C:\\NOPE\\*.*", 0).error, kDosPathNotFound);
}

TEST_F(DosTest, FindSearchesInTwoDtasRunSideBySide) {
  tree_.WriteFile("wc/1.a", "");
  tree_.WriteFile("wc/2.a", "");
  tree_.WriteFile("wc/x.b", "");
  tree_.WriteFile("wc/y.b", "");
  const FarPtr first{Memory::kProgramDataSegment, 0x100};
  const FarPtr second{Memory::kProgramDataSegment, 0x200};
  auto name_at = [&](FarPtr dta) {
    return std::string(
        reinterpret_cast<const char*>(memory_.Bytes(dta.segment, dta.offset + kDtaNameOffset)));
  };
  dos_->SetDta(first);
  ASSERT_TRUE(dos_->FindFirst("*.A", 0).ok());
  dos_->SetDta(second);
  ASSERT_TRUE(dos_->FindFirst("*.B", 0).ok());
  // FindNext is given no search to continue: it takes the one that belongs to the current transfer
  // area. Switching back must yield 2.A, the second *.A match, undisturbed by the *.B search begun
  // in between.
  dos_->SetDta(first);
  ASSERT_TRUE(dos_->FindNext().ok());
  EXPECT_EQ(name_at(first), "2.A");
  dos_->SetDta(second);
  ASSERT_TRUE(dos_->FindNext().ok());
  EXPECT_EQ(name_at(second), "Y.B");
}

// The extension starts at the last dot, and case does not count. Within each part * takes all the
// rest, whatever follows it in the pattern, so A*B.TXT accepts AXXX.TXT. A ? also accepts the end
// of the part, so MSG?.DAT takes MSG.DAT but not MSG12.DAT.
TEST(DosPattern, WildcardsMatchNameAndExtensionApart) {
  static const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } kCases[] = {
      {"*.*", "ANY.TXT", true},
      {"*.*", "noext", true},
      {"*.DAT", "msg1.dat", true},
      {"MSG*.DAT", "MSG12.DAT", true},
      {"MSG?.DAT", "MSG.DAT", true},
      {"MSG?.DAT", "MSG12.DAT", false},
      {"*", "A.TXT", false},
      {"A*B.TXT", "AXXX.TXT", true},
      {"MSG.*", "MSG", true},
      {"QUILLMARK.LOG", "quillmark.log", true},
      {"QUILLMAR.LOG", "quillmark.log", false},
      {"*.TXT", "a.b.txt", true},
  };
  // A pattern without a dot asks for an empty extension, which is why * refuses A.TXT. Names are
  // not cut to eight characters before matching, so QUILLMAR.LOG does not match quillmark.log.
  for (const auto& row : kCases) {
    EXPECT_EQ(MatchesDosPattern(row.pattern, row.name), row.matches)
        << row.pattern << " vs " << row.name;
  }
}

TEST_F(DosTest, HandlesReadWriteAndSeekWith32BitPositions) {
  auto created = dos_->Create("C:\\WC\\DATA.BIN", 0);
  ASSERT_TRUE(created.ok());
  const uint16_t h = created.value;
  EXPECT_GE(h, 5);
  const std::string bytes = "0123456789";
  EXPECT_EQ(dos_->Write(h, reinterpret_cast<const uint8_t*>(bytes.data()), 10).value, 10);

  static const struct {
    const char* name;
    uint8_t origin;
    int32_t offset;
    uint32_t position;
    const char* then_read;
  } kCases[] = {
      {"from start", 0, 3, 3, "345"},
      {"from current", 1, 2, 8, "89"},
      {"from end", 2, -4, 6, "6789"},
      {"past the end reads nothing", 0, 100, 100, ""},
      {"offset above 2 GiB from start", 0, static_cast<int32_t>(0x80000010u), 0x80000010u, ""},
      {"before the start wraps", 2, -11, 0xFFFFFFFFu, ""},
  };
  // The rows share one handle and must run in order, since the position carries over: the first
  // reads 345 and leaves it at 6, so 2 from the current position is 8. From the end, 10 - 4 is 6,
  // while 10 - 11 wraps to FFFFFFFFh instead of failing.
  for (const auto& row : kCases) {
    auto at = dos_->Seek(h, row.origin, row.offset);
    ASSERT_TRUE(at.ok()) << row.name;
    EXPECT_EQ(at.value, row.position) << row.name;
    uint8_t buffer[16] = {};
    auto read = dos_->Read(h, buffer, static_cast<uint16_t>(std::string(row.then_read).size()));
    ASSERT_TRUE(read.ok()) << row.name;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read.value), row.then_read) << row.name;
  }
  EXPECT_EQ(dos_->Seek(h, 3, 0).error, kDosInvalidFunction);
  // A write of no bytes ends the file at the current position.
  ASSERT_TRUE(dos_->Seek(h, 0, 4).ok());
  ASSERT_TRUE(dos_->Write(h, nullptr, 0).ok());
  ASSERT_TRUE(dos_->Close(h).ok());
  EXPECT_EQ(tree_.ReadFile("wc/DATA.BIN"), "0123");
  EXPECT_EQ(dos_->Close(h).error, kDosInvalidHandle);
}

TEST_F(DosTest, OpenRefusesWhatDosRefuses) {
  tree_.WriteFile("wc/ro.dat", "x");
  tree_.WriteFile("wc/rw.dat", "x");
  fs::permissions(tree_.path() / "wc/ro.dat", fs::perms::owner_write, fs::perm_options::remove);
  // The low bits of `mode` pick the access: 0 reads, 1 writes, 2 does both and 3 is refused. The
  // 40h in the first two rows adds the sharing mode and leaves the access as it is.
  static const struct {
    const char* name;
    const char* file;
    uint8_t mode;
    uint16_t error;
  } kCases[] = {
      {"read with deny-none sharing", "RW.DAT", 0x40, kDosOk},
      {"read/write, deny-none", "rw.dat", 0x42, kDosOk},
      {"bad access code", "RW.DAT", 0x03, kDosInvalidAccessCode},
      {"missing file", "NONE.DAT", 0, kDosFileNotFound},
      {"missing directory", "C:\\NONE\\X.DAT", 0, kDosPathNotFound},
      {"directory as file", "C:\\WC", 0, kDosAccessDenied},
      {"root as file", "C:\\", 0, kDosAccessDenied},
      {"read-only for writing", "RO.DAT", 1, kDosAccessDenied},
      {"read-only for reading", "RO.DAT", 0, kDosOk},
      {"unmapped drive", "E:\\X.DAT", 0, kDosInvalidDrive},
  };
  for (const auto& row : kCases) {
    auto opened = dos_->Open(row.file, row.mode);
    EXPECT_EQ(opened.error, row.error) << row.name;
    if (opened.ok()) {
      ASSERT_TRUE(dos_->Close(opened.value).ok()) << row.name;
    }
  }

  // The access asked for at the open binds the handle, not the file: rw.dat can be written, yet
  // the handle opened with mode 0 refuses a write and the one opened with mode 1 refuses a read.
  const uint16_t reading = OpenOrDie("RW.DAT", 0);
  uint8_t byte = 'y';
  EXPECT_EQ(dos_->Write(reading, &byte, 1).error, kDosAccessDenied);
  const uint16_t writing = OpenOrDie("RW.DAT", 1);
  EXPECT_EQ(dos_->Read(writing, &byte, 1).error, kDosAccessDenied);
  EXPECT_EQ(dos_->Create("RO.DAT", 0).error, kDosAccessDenied);
}

TEST_F(DosTest, TwentyHandlesPerProgram) {
  tree_.WriteFile("wc/f.dat", "");
  std::vector<uint16_t> handles;
  for (;;) {
    auto opened = dos_->Open("F.DAT", 0);
    if (!opened.ok()) {
      EXPECT_EQ(opened.error, kDosTooManyOpenFiles);
      break;
    }
    handles.push_back(opened.value);
  }
  EXPECT_EQ(handles.size(), 15u);  // 20 less the five standard devices
  EXPECT_EQ(handles.front(), 5);
  // The job file table in the PSP shows them.
  EXPECT_EQ(memory_.Read8(Memory::kProgramSegment, 0x18 + 19), 19);
  ASSERT_TRUE(dos_->Close(handles.back()).ok());
  EXPECT_EQ(memory_.Read8(Memory::kProgramSegment, 0x18 + 19), 0xFF);
  EXPECT_TRUE(dos_->Open("F.DAT", 0).ok());
}

TEST_F(DosTest, DeleteAndRename) {
  tree_.WriteFile("wc/old.dat", "1");
  tree_.WriteFile("wc/taken.dat", "2");
  tree_.WriteFile("wc/ro.dat", "3");
  tree_.WriteFile("d/x.dat", "");
  fs::permissions(tree_.path() / "wc/ro.dat", fs::perms::owner_write, fs::perm_options::remove);

  EXPECT_EQ(dos_->Rename("OLD.DAT", "D:\\NEW.DAT").error, kDosNotSameDevice);
  EXPECT_EQ(dos_->Rename("OLD.DAT", "TAKEN.DAT").error, kDosAccessDenied);
  EXPECT_EQ(dos_->Rename("GONE.DAT", "NEW.DAT").error, kDosFileNotFound);
  EXPECT_EQ(dos_->Rename("OLD.DAT", "C:\\NONE\\NEW.DAT").error, kDosPathNotFound);
  ASSERT_TRUE(dos_->Rename("OLD.DAT", "C:\\NEW.DAT").ok());
  EXPECT_EQ(tree_.ReadFile("NEW.DAT"), "1");
  // Looking up the new name without regard to case finds the very file being renamed. That must
  // not count as a taken name, unlike OLD.DAT to TAKEN.DAT above, where the entry found is another
  // file.
  ASSERT_TRUE(dos_->Rename("TAKEN.DAT", "Taken.Dat").ok()) << "the same entry in another case";
  EXPECT_TRUE(fs::exists(tree_.path() / "wc/Taken.Dat"));
  EXPECT_FALSE(fs::exists(tree_.path() / "wc/taken.dat"));

  EXPECT_EQ(dos_->Delete("RO.DAT").error, kDosAccessDenied);
  EXPECT_EQ(dos_->Delete("C:\\WC").error, kDosAccessDenied);
  EXPECT_EQ(dos_->Delete("GONE.DAT").error, kDosFileNotFound);
  ASSERT_TRUE(dos_->Delete("taken.dat").ok());
  EXPECT_EQ(Count("TAKEN.DAT"), 0);
}

TEST_F(DosTest, DeviceErrorsGoThroughTheCriticalErrorVector) {
  tree_.WriteFile("wc/msg1.dat", "hello");
  const uint16_t h = OpenOrDie("MSG1.DAT", 2);
  uint8_t buffer[8] = {};

  // DOS's own handler fails the call.
  drive_.faults().Inject(MakeFault(DosOp::kRead, Fault::Kind::kDeviceError, kDeviceNotReady, 1));
  EXPECT_EQ(dos_->Read(h, buffer, 5).error, kDosFailOnInt24);
  EXPECT_EQ(dos_->LastDeviceError(), kDeviceNotReady);
  EXPECT_TRUE(dos_->Read(h, buffer, 5).ok());
  EXPECT_EQ(dos_->LastDeviceError(), std::nullopt);

  // The program's handler sees the code and answers.
  std::vector<uint8_t> seen;
  uint8_t answer = 3;
  // The lambda holds `answer` by reference, so the test picks the reply to each later fault by
  // setting it: 3 fails the call, 0 ignores the error, 1 retries. The returned address goes into
  // vector 24h below.
  const FarPtr own = dos_->RegisterCriticalErrorHandler([&](uint8_t code) {
    seen.push_back(code);
    return answer;
  });
  // Vectors take 4 bytes each from address 0, so number 24h lies at 24h * 4 = 90h. The call and
  // the memory must agree before and after the vector is set.
  const FarPtr previous = dos_->GetVector(0x24);
  EXPECT_EQ(memory_.ReadFarPtr(0, 0x90), previous);
  dos_->SetVector(0x24, own);
  EXPECT_EQ(memory_.ReadFarPtr(0, 0x90), own);

  drive_.faults().Inject(
      MakeFault(DosOp::kWrite, Fault::Kind::kDeviceError, kDeviceWriteProtect, 1));
  EXPECT_EQ(dos_->Write(h, buffer, 1).error, kDosFailOnInt24);
  // The handler hears of this error too, as the CRC code in `seen` shows, yet the seek succeeds
  // although the answer is still 3.
  drive_.faults().Inject(MakeFault(DosOp::kSeek, Fault::Kind::kDeviceErrorRecorded, kDeviceCrc, 1));
  auto sought = dos_->Seek(h, 0, 1);
  EXPECT_TRUE(sought.ok()) << "a recorded device error lets the call succeed";
  EXPECT_EQ(dos_->LastDeviceError(), kDeviceCrc);
  answer = 0;  // ignore: the transfer reports nothing done
  drive_.faults().Inject(MakeFault(DosOp::kRead, Fault::Kind::kDeviceError, kDeviceReadFault, 1));
  auto ignored = dos_->Read(h, buffer, 4);
  EXPECT_TRUE(ignored.ok());
  EXPECT_EQ(ignored.value, 0);
  answer = 1;  // retry: the call is made again and succeeds
  // The fault fires once, so the second attempt meets none. It gets the 4 bytes behind position 1
  // of "hello", which also shows that the ignored read left the position alone.
  drive_.faults().Inject(MakeFault(DosOp::kRead, Fault::Kind::kDeviceError, kDeviceSeek, 1));
  auto retried = dos_->Read(h, buffer, 4);
  EXPECT_TRUE(retried.ok());
  EXPECT_EQ(retried.value, 4);
  EXPECT_EQ(seen,
            (std::vector<uint8_t>{kDeviceWriteProtect, kDeviceCrc, kDeviceReadFault, kDeviceSeek}));

  // A vector pointing at no routine of this DOS: DOS fails the call, never prompts.
  dos_->SetVector(0x24, FarPtr{0x1234, 0x0005});
  drive_.faults().Inject(
      MakeFault(DosOp::kOpen, Fault::Kind::kDeviceError, kDeviceGeneralFailure, 1));
  EXPECT_EQ(dos_->Open("MSG1.DAT", 0).error, kDosFailOnInt24);
}

// A host drive whose listings of one directory fail with a chosen host error.
class FailingListingDrive final : public ForwardingDrive {
 public:
  FailingListingDrive(Drive& below, fs::path directory)
      : ForwardingDrive(below), directory_(std::move(directory)) {}
  // Only the chosen directory fails. Its parents still list, so a name resolves down to it and
  // meets the error there.
  HostResult<std::vector<std::string>> ListDirectory(const fs::path& directory) override {
    if (directory == directory_ && error != 0) return {{}, error};
    return below_.ListDirectory(directory);
  }
  int error = 0;

 private:
  fs::path directory_;
};

// A listing that fails for any reason but a missing directory is not an empty directory: the
// find and the open through it meet a device error, through the critical-error handler, as
// with EIO; only ENOENT and ENOTDIR read as a path that is not there.
TEST_F(DosTest, AListingThatFailsIsADeviceErrorNeverAnEmptyDirectory) {
  tree_.MakeDir("wc/msgs");
  tree_.WriteFile("wc/msgs/msg1.dat", "hello");
  FailingListingDrive failing(host_, tree_.path() / "wc/msgs");
  DosConfig config;
  config.drives = {{'C', tree_.path()}};
  Dos dos(memory_, config, failing, warnings_);
  std::vector<uint8_t> heard;
  dos.SetVector(0x24, dos.RegisterCriticalErrorHandler([&](uint8_t code) {
    heard.push_back(code);
    return uint8_t{3};
  }));
  static const struct {
    int host_error;
    uint16_t dos_error;
  } kCases[] = {
      {EIO, kDosFailOnInt24},    {ENOMEM, kDosFailOnInt24},  {EACCES, kDosFailOnInt24},
      {EMFILE, kDosFailOnInt24}, {ENOENT, kDosPathNotFound}, {ENOTDIR, kDosPathNotFound},
  };
  // Each row makes two calls, a find and an open, so a device error is heard twice and a missing
  // path not at all. EACCES counts as a general failure here, not as DOS's access denied.
  for (const auto& row : kCases) {
    failing.error = row.host_error;
    heard.clear();
    EXPECT_EQ(dos.FindFirst("C:\\WC\\MSGS\\MSG1.DAT", 0).error, row.dos_error) << row.host_error;
    EXPECT_EQ(dos.Open("C:\\WC\\MSGS\\MSG1.DAT", 0).error, row.dos_error) << row.host_error;
    const std::vector<uint8_t> expected_heard = row.dos_error == kDosFailOnInt24
                                                    ? std::vector<uint8_t>(2, kDeviceGeneralFailure)
                                                    : std::vector<uint8_t>{};
    EXPECT_EQ(heard, expected_heard) << row.host_error;
  }
  failing.error = 0;
  EXPECT_TRUE(dos.FindFirst("C:\\WC\\MSGS\\MSG1.DAT", 0).ok());
}

// A host drive whose closes fail with a chosen host error after closing the file, as a drive
// that holds writes back until the close fails to write them.
class FailingCloseDrive final : public ForwardingDrive {
 public:
  using ForwardingDrive::ForwardingDrive;
  // The file is closed below before the error is reported, so no host file stays open when a test
  // makes the close fail.
  HostStatus Close(int file) override {
    const HostStatus closed = below_.Close(file);
    return error != 0 ? HostStatus{error} : closed;
  }
  int error = 0;
};

// A close that could not write what the drive held is a write fault through the
// critical-error handler, never a close that went well; the handle is gone either way.
TEST_F(DosTest, ACloseThatCouldNotWriteIsAWriteFault) {
  tree_.WriteFile("wc/msg1.dat", "hello");
  FailingCloseDrive failing(host_);
  DosConfig config;
  config.drives = {{'C', tree_.path()}};
  Dos dos(memory_, config, failing, warnings_);
  std::vector<uint8_t> heard;
  dos.SetVector(0x24, dos.RegisterCriticalErrorHandler([&](uint8_t code) {
    heard.push_back(code);
    return uint8_t{3};
  }));
  // Lack of space or memory becomes a write fault and EIO a general failure. The row with 0 shows
  // that a plain close reaches no handler.
  static const struct {
    int host_error;
    uint16_t dos_error;
    std::vector<uint8_t> heard;
  } kCases[] = {
      {0, kDosOk, {}},
      {ENOSPC, kDosFailOnInt24, {kDeviceWriteFault}},
      {ENOMEM, kDosFailOnInt24, {kDeviceWriteFault}},
      {EIO, kDosFailOnInt24, {kDeviceGeneralFailure}},
  };
  for (const auto& row : kCases) {
    failing.error = row.host_error;
    heard.clear();
    const auto opened = dos.Open("C:\\WC\\MSG1.DAT", 2);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(dos.Close(opened.value).error, row.dos_error) << row.host_error;
    EXPECT_EQ(heard, row.heard) << row.host_error;
    EXPECT_EQ(dos.Close(opened.value).error, kDosInvalidHandle) << row.host_error;
  }
}

TEST_F(DosTest, InjectedFaultsPickTheirOperation) {
  tree_.WriteFile("wc/a.dat", "aaaa");
  tree_.WriteFile("wc/b.dat", "bbbb");
  const uint16_t a = OpenOrDie("A.DAT", 2);
  const uint16_t b = OpenOrDie("B.DAT", 2);
  uint8_t buffer[4] = {'x', 'x', 'x', 'x'};

  // The second write to B fails; writes to A do not count.
  drive_.faults().Inject(
      MakeFault(DosOp::kWrite, Fault::Kind::kDosError, kDosAccessDenied, 2, "b.dat"));
  EXPECT_TRUE(dos_->Write(b, buffer, 1).ok());
  EXPECT_TRUE(dos_->Write(a, buffer, 1).ok());
  EXPECT_EQ(dos_->Write(b, buffer, 1).error, kDosAccessDenied);
  EXPECT_TRUE(dos_->Write(b, buffer, 1).ok()) << "a fault fires once unless sticky";

  drive_.faults().Inject(MakeFault(DosOp::kAny, Fault::Kind::kDiskFull, 0, 1, "", /*sticky=*/true));
  EXPECT_TRUE(dos_->Read(a, buffer, 1).ok()) << "only writes meet a full disk";
  // A full disk is reported as a successful call that wrote fewer bytes than asked, here 0 of 4,
  // so only the count tells the caller.
  auto full = dos_->Write(a, buffer, 4);
  EXPECT_TRUE(full.ok());
  EXPECT_EQ(full.value, 0);
  EXPECT_EQ(dos_->Write(b, buffer, 4).value, 0);
  drive_.faults().Clear();
  EXPECT_EQ(dos_->Write(b, buffer, 4).value, 4);

  drive_.faults().Inject(MakeFault(DosOp::kFind, Fault::Kind::kDosError, kDosPathNotFound, 1));
  // The fault makes FindFirst fail, which Count turns into 0. It is then spent, and the second
  // count sees both files.
  EXPECT_EQ(Count("*.DAT"), 0);
  EXPECT_EQ(Count("*.DAT"), 2);
}

TEST_F(DosTest, AStopRequestEndsTheProgramAtTheNextFileCall) {
  tree_.WriteFile("wc/a.dat", "a");
  const uint16_t h = OpenOrDie("A.DAT", 0);
  SetPendingStopSignal(SIGTERM);
  // Caught by hand because the status is checked as well: 128 + 15 = 143 for SIGTERM, the shell's
  // convention for a program ended by a signal.
  try {
    uint8_t byte = 0;
    (void)dos_->Read(h, &byte, 1);
    ADD_FAILURE() << "the read went on";
  } catch (const ProgramTerminated& end) {
    EXPECT_EQ(end.status, 128 + SIGTERM);
  }
  // The exit uses the request up. If it stayed pending, it could end a later test's program at its
  // first file call.
  EXPECT_EQ(PendingStopSignal(), 0);
  EXPECT_EQ(dos_->Close(h).error, kDosInvalidHandle) << "the program's files were closed";
}

TEST_F(DosTest, ProgramSegmentPrefixAndEnvironment) {
  const uint16_t psp = dos_->CurrentPsp();
  EXPECT_EQ(psp, Memory::kProgramSegment);
  EXPECT_EQ(memory_.Read16(psp, 0), 0x20CD);
  const uint16_t env = memory_.Read16(psp, 0x2C);
  EXPECT_EQ(env, Memory::kEnvironmentSegment);
  // The length is given because the text holds zero bytes: 19 for PATH with its zero byte, 13 for
  // WCHOME, 1 for the end, 2 for the word 1 and 16 for the program's name make 51.
  const std::string expected("PATH=C:\\UTIL;C:\\WC\0WCHOME=C:\\WC\0\0\x01\0C:\\QUILLMAR.EXE\0", 51);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory_.Bytes(env, 0)), expected.size()),
            expected);
  EXPECT_EQ(dos_->Dta(), (FarPtr{psp, 0x80}));
  // Here drives count from A = 0, so C is 2. CurrentDirectory takes 0 for the current drive and
  // counts from A = 1: 3 is C, 4 is D, still at its root, and 5 is E, which is not mapped.
  EXPECT_EQ(dos_->CurrentDrive(), 2);
  EXPECT_EQ(dos_->CurrentDirectory(0).value, "WC");
  EXPECT_EQ(dos_->CurrentDirectory(3).value, "WC");
  EXPECT_EQ(dos_->CurrentDirectory(4).value, "");
  EXPECT_EQ(dos_->CurrentDirectory(5).error, kDosInvalidDrive);
  EXPECT_EQ(dos_->VersionMajor() * 100 + dos_->VersionMinor(), 622);

  // Without variables the environment's end still shows as two zero bytes.
  Memory bare_memory;
  DosConfig bare;
  bare.drives = {{'C', tree_.path()}};
  Dos bare_dos(bare_memory, bare, host_, warnings_);
  // The five bytes are the two zero bytes, the word 1 stored as 01h 00h, and the C that begins the
  // program's name.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bare_memory.Bytes(env, 0)), 5),
            std::string("\0\0\x01\0C", 5));
}

}  // namespace
}  // namespace qm::platform
