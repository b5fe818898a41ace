// The host's edges beside a live BBS: entries that are no files, stop signals while the host
// waits, files that move away while open, and host files longer than DOS can count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pc_test_util.h"
#include "platform/base/stop_signal.h"
#include "platform/dos/dos.h"
#include "platform/dos/text_file.h"
#include "platform/drive/posix_drive.h"
#include "platform/host/signals.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFourGiB = uint64_t{1} << 32;

// Runs `call` in a child process: its exit status, or nullopt when it had not ended after
// about five seconds (it is killed then), so that a call that waits for ever fails the test
// instead of holding it.
std::optional<int> InChildProcess(const std::function<int()>& call) {
  const pid_t child = fork();
  if (child == 0) _exit(call());
  for (int tries = 0; tries < 500; ++tries) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return std::nullopt;
}

// A tree with a regular file and beside it what is no file: a FIFO (no writer, no reader), a
// socket, and links to a FIFO and to character devices.
class HostFileEdgesTest : public ::testing::Test {
 protected:
  HostFileEdgesTest() {
    tree_.WriteFile("wc/file.dat", "0123456789");
    EXPECT_EQ(mkfifo(At("wc/fifo.dat").c_str(), 0666), 0);
    fs::create_symlink(At("wc/fifo.dat"), At("wc/tofifo.dat"));
    fs::create_symlink("/dev/zero", At("wc/zero.dat"));
    fs::create_symlink("/dev/null", At("wc/null.dat"));
    socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = At("wc/sock.dat").string();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    DosConfig config;
    config.drives = {{'C', tree_.path()}};
    config.current_directory = "WC";
    dos_ = std::make_unique<Dos>(memory_, config, drive_, warnings_);
  }
  ~HostFileEdgesTest() override { close(socket_); }

  fs::path At(const std::string& relative) const { return tree_.path() / relative; }

  testing::TempDir tree_;
  int socket_ = -1;
  Memory memory_;
  PosixDrive drive_;
  Warnings warnings_;
  std::unique_ptr<Dos> dos_;
};

const struct {
  const char* name;
  const char* file;
} kNoFiles[] = {
    {"a FIFO", "fifo.dat"},
    {"a link to a FIFO", "tofifo.dat"},
    {"a socket", "sock.dat"},
    {"a link to /dev/zero", "zero.dat"},
    {"a link to /dev/null", "null.dat"},
};

TEST_F(HostFileEdgesTest, TheHostDriveRefusesWhatIsNoFileWithoutWaiting) {
  static const struct {
    const char* name;
    uint8_t flags;
  } kOpens[] = {
      {"read", kOpenRead},
      {"write", kOpenWrite},
      {"read and write", kOpenReadWrite},
      {"create", kOpenReadWrite | kOpenCreate},
  };
  for (const auto& entry : kNoFiles) {
    for (const auto& open : kOpens) {
      const fs::path path = At(std::string("wc/") + entry.file);
      const std::optional<int> error = InChildProcess([&] {
        PosixDrive drive;
        return drive.Open(path, open.flags, 0666).error;
      });
      ASSERT_TRUE(error.has_value()) << entry.name << ", " << open.name << ": the open waited";
      EXPECT_EQ(*error, EACCES) << entry.name << ", " << open.name;
    }
  }
  EXPECT_TRUE(fs::is_fifo(At("wc/fifo.dat"))) << "a create left the FIFO a FIFO";

  // A regular file's descriptor waits as usual again once open.
  auto opened = drive_.Open(At("wc/file.dat"), kOpenReadWrite, 0);
  ASSERT_TRUE(opened.ok()) << opened.error;
  EXPECT_EQ(fcntl(opened.value, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_TRUE(drive_.Close(opened.value).ok());
}

TEST_F(HostFileEdgesTest, TheDosRefusesWhatIsNoFileAsAccessDenied) {
  for (const auto& entry : kNoFiles) {
    const std::string name = entry.file;
    const std::optional<int> errors = InChildProcess([&] {
      // One bit each for open to read, to write, for both, and create: set when it gave 5.
      int denied = 0;
      for (uint8_t mode = 0; mode <= 2; ++mode) {
        denied = denied * 2 + (dos_->Open(name, mode).error == kDosAccessDenied ? 1 : 0);
      }
      return denied * 2 + (dos_->Create(name, 0).error == kDosAccessDenied ? 1 : 0);
    });
    ASSERT_TRUE(errors.has_value()) << entry.name << ": the DOS waited";
    EXPECT_EQ(*errors, 0b1111) << entry.name << ": bits of read, write, both, create";
  }
  EXPECT_TRUE(fs::is_fifo(At("wc/fifo.dat")));
}

// A drive whose host calls a stop signal interrupts, as a signal does to an open that waits or
// a transfer on a slow file system: the call fails with EINTR while the stop is pending.
class InterruptedDrive : public ForwardingDrive {
 public:
  using ForwardingDrive::ForwardingDrive;
  HostResult<size_t> ReadAt(int, uint8_t*, size_t, uint64_t) override {
    ++calls;
    SetPendingStopSignal(SIGTERM);
    HostResult<size_t> interrupted;
    interrupted.error = EINTR;
    return interrupted;
  }
  HostResult<int> Open(const fs::path& path, uint8_t flags, uint32_t mode) override {
    if (interrupt_opens) {
      ++calls;
      SetPendingStopSignal(SIGHUP);
      HostResult<int> interrupted;
      interrupted.error = EINTR;
      return interrupted;
    }
    return below_.Open(path, flags, mode);
  }
  int calls = 0;
  bool interrupt_opens = false;
};

TEST_F(HostFileEdgesTest, AHostCallAStopInterruptsIsNotRepeatedAndEndsTheProgram) {
  static const struct {
    const char* name;
    bool open;
    int status;
  } kCases[] = {
      {"a read", false, 128 + SIGTERM},
      {"an open", true, 128 + SIGHUP},
  };
  for (const auto& row : kCases) {
    InterruptedDrive interrupted(drive_);
    interrupted.interrupt_opens = row.open;
    Memory memory;
    DosConfig config;
    config.drives = {{'C', tree_.path()}};
    config.current_directory = "WC";
    Warnings warnings;
    Dos dos(memory, config, interrupted, warnings);
    std::optional<int> status;
    try {
      auto opened = dos.Open("FILE.DAT", 0);
      ASSERT_TRUE(opened.ok()) << row.name;
      uint8_t byte = 0;
      (void)dos.Read(opened.value, &byte, 1);
    } catch (const ProgramTerminated& end) {
      status = end.status;
    }
    EXPECT_EQ(status, row.status) << row.name;
    EXPECT_EQ(interrupted.calls, 1) << row.name << ": the interrupted call was repeated";
    EXPECT_EQ(PendingStopSignal(), 0) << row.name;
  }
}

// A stop signal makes a host call that waits return instead of resuming it: a read of an empty
// pipe, with signals sent until it returns (and a byte written after two seconds that a
// resumed read would return with).
TEST(StopSignalsOnTheHost, AStopSignalInterruptsAHostCallThatWaits) {
  InstallStopSignals();
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::atomic<bool> returned{false};
  const pthread_t reader = pthread_self();
  std::thread signaller([&] {
    for (int tries = 0; tries < 100 && !returned; ++tries) {
      pthread_kill(reader, SIGHUP);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const char byte = 'x';
    EXPECT_EQ(write(pipe_fds[1], &byte, 1), 1);
  });
  char byte = 0;
  const ssize_t got = read(pipe_fds[0], &byte, 1);
  const int error = errno;
  returned = true;
  signaller.join();
  EXPECT_EQ(got, -1) << "the read was resumed after the signal";
  EXPECT_EQ(error, EINTR);
  EXPECT_EQ(PendingStopSignal(), SIGHUP);
  SetPendingStopSignal(0);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST_F(HostFileEdgesTest, AFileThatMovedAwayFromItsHandleIsTold) {
  const std::string bytes(4000, 'm');
  static const struct {
    const char* name;
    std::function<void(const fs::path&)> change;
    const char* told;  // the end of what the DOS tells; empty: nothing
  } kCases[] = {
      {"left alone", [](const fs::path&) {}, ""},
      {"grown by a node", [](const fs::path& p) { fs::resize_file(p, 5000); }, ""},
      {"written in place",
       [](const fs::path& p) {
         std::FILE* f = std::fopen(p.c_str(), "r+b");
         std::fputs("changed", f);
         std::fclose(f);
       },
       ""},
      {"renamed over by a new copy",
       [](const fs::path& p) {
         fs::copy_file(p, p.string() + ".new");
         fs::rename(p.string() + ".new", p);
       },
       "is another file now"},
      {"removed", [](const fs::path& p) { fs::remove(p); }, "is gone"},
      {"cut shorter than it was read", [](const fs::path& p) { fs::resize_file(p, 2999); },
       "is 2,999 bytes now, shorter than the 3,000 bytes read"},
      {"cut to what was read", [](const fs::path& p) { fs::resize_file(p, 3000); }, ""},
  };
  for (const auto& row : kCases) {
    tree_.WriteFile("wc/msg1.dat", bytes);
    auto opened = dos_->Open("MSG1.DAT", 2);
    ASSERT_TRUE(opened.ok()) << row.name;
    std::vector<uint8_t> buffer(1000);
    for (int block = 0; block < 3; ++block) {
      ASSERT_EQ(dos_->Read(opened.value, buffer.data(), 1000).value, 1000) << row.name;
    }
    row.change(At("wc/msg1.dat"));
    const std::optional<std::string> told = dos_->HandleFileMoved(opened.value);
    if (*row.told == '\0') {
      EXPECT_EQ(told, std::nullopt) << row.name;
    } else {
      ASSERT_TRUE(told.has_value()) << row.name;
      EXPECT_EQ(*told, "MSG1.DAT (" + At("wc/msg1.dat").string() + ") " + row.told) << row.name;
    }
    EXPECT_TRUE(dos_->Close(opened.value).ok()) << row.name;
  }

  // A file the program created, and the standard devices, have nothing to tell.
  auto created = dos_->Create("NEW.DAT", 0);
  ASSERT_TRUE(created.ok());
  fs::remove(At("wc/NEW.DAT"));
  EXPECT_EQ(dos_->HandleFileMoved(created.value), std::nullopt);
  EXPECT_EQ(dos_->HandleFileMoved(1), std::nullopt);
  EXPECT_EQ(dos_->HandleFileMoved(19), std::nullopt) << "a handle not in use";
}

// Sparse host files around 4 GiB, the most a DOS file can hold.
TEST_F(HostFileEdgesTest, NothingIsWrittenPastWhatDosCanCount) {
  tree_.WriteFile("wc/big.dat", "");
  fs::resize_file(At("wc/big.dat"), kFourGiB + 100);
  for (uint8_t mode : {1, 2}) {
    EXPECT_EQ(dos_->Open("BIG.DAT", mode).error, kDosAccessDenied) << int{mode};
  }
  EXPECT_EQ(warnings_.Lines(),
            std::vector<std::string>{"BIG.DAT (" + At("wc/big.dat").string() +
                                     ") is 4,294,967,396 bytes, more than a DOS file "
                                     "can hold: not opened for writing"})
      << "once for the two refusals";

  // For reading it ends at 4 GiB - 1: its end is the last position DOS can count, and no read
  // passes it.
  auto reading = dos_->Open("BIG.DAT", 0);
  ASSERT_TRUE(reading.ok());
  EXPECT_EQ(dos_->Seek(reading.value, 2, 0).value, 0xFFFFFFFFu);
  EXPECT_EQ(dos_->Seek(reading.value, 2, -2).value, 0xFFFFFFFDu);
  uint8_t buffer[16];
  EXPECT_EQ(dos_->Read(reading.value, buffer, 16).value, 2);
  EXPECT_EQ(dos_->Read(reading.value, buffer, 16).value, 0);
  EXPECT_TRUE(dos_->Close(reading.value).ok());

  // Just below 4 GiB a file opens for writing; a write takes what fits, as on a full disk, and
  // the file grows to 4 GiB - 1 at most.
  tree_.WriteFile("wc/near.dat", "");
  fs::resize_file(At("wc/near.dat"), kFourGiB - 3);
  auto writing = dos_->Open("NEAR.DAT", 2);
  ASSERT_TRUE(writing.ok());
  EXPECT_EQ(dos_->Seek(writing.value, 2, 0).value, 0xFFFFFFFDu);
  const uint8_t bytes[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  auto written = dos_->Write(writing.value, bytes, 8);
  EXPECT_TRUE(written.ok());
  EXPECT_EQ(written.value, 2);
  EXPECT_EQ(dos_->Write(writing.value, bytes, 8).value, 0);
  EXPECT_TRUE(dos_->Close(writing.value).ok());
  EXPECT_EQ(fs::file_size(At("wc/near.dat")), kFourGiB - 1);
  std::FILE* start = std::fopen(At("wc/near.dat").c_str(), "rb");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(std::fread(buffer, 1, 16, start), 16u);
  std::fclose(start);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 16), std::string(16, '\0'))
      << "nothing was written at a wrapped offset";
}

TEST_F(HostFileEdgesTest, ATextFileAppendThatWouldPassFourGiBFailsAsAFullDisk) {
  TextFiles files(*dos_);
  static const struct {
    const char* name;
    uint64_t size;
    int16_t open_failure;   // of the open for appending
    int16_t write_failure;  // of the line appended after it
    uint64_t size_after;
  } kCases[] = {
      {"room for the line", kFourGiB - 64, 0, 0, kFourGiB - 64 + 12},
      {"the line would pass 4 GiB", kFourGiB - 8, 0, 61, kFourGiB - 1},
      {"at 4 GiB - 1", kFourGiB - 1, 0, 61, kFourGiB - 1},
      {"4 GiB", kFourGiB, 70, 0, kFourGiB},
      {"past 4 GiB", kFourGiB + 5, 70, 0, kFourGiB + 5},
  };
  for (const auto& row : kCases) {
    tree_.WriteFile("wc/log.txt", "");
    fs::resize_file(At("wc/log.txt"), row.size);
    int16_t number = 0;
    EXPECT_EQ(files.Open("LOG.TXT", TextMode::kAppend, number), row.open_failure) << row.name;
    if (row.open_failure == 0) {
      EXPECT_EQ(files.WriteLine(number, "a log line"), row.write_failure) << row.name;
      EXPECT_EQ(files.Close(number), 0) << row.name;
    }
    EXPECT_EQ(fs::file_size(At("wc/log.txt")), row.size_after) << row.name;
    std::FILE* start = std::fopen(At("wc/log.txt").c_str(), "rb");
    ASSERT_NE(start, nullptr);
    char head[16] = {};
    EXPECT_EQ(std::fread(head, 1, 16, start), 16u) << row.name;
    std::fclose(start);
    EXPECT_EQ(std::string(head, 16), std::string(16, '\0')) << row.name << ": the start changed";
  }
}

}  // namespace
}  // namespace qm::platform
