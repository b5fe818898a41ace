// The emulated DOS's reads of a message file as the message scan makes them (a 348-byte
// header, then text windows of 1,025 bytes that advance by 1,015), straight from the host and
// through the read cache with spans of 4 KiB to 1 MiB. Prints the rate over the file's bytes
// and the host reads made; the file is in the page cache.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pc_test_util.h"
#include "platform/drive/counting_drive_test_util.h"
#include "platform/drive/posix_drive.h"
#include "platform/drive/read_cache.h"

namespace qm::platform {
namespace {

struct Read {
  uint64_t offset;
  uint16_t count;
};

// The reads of a scan over `bytes` of messages with texts of 200 B to 8 KiB.
std::vector<Read> ScanReads(uint64_t bytes) {
  constexpr uint16_t kHeader = 348;
  constexpr uint16_t kWindow = 1024;
  constexpr uint16_t kAdvance = kWindow - 9;
  std::mt19937 random(11);
  std::vector<Read> reads;
  for (uint64_t at = 0; at < bytes;) {
    reads.push_back({at, kHeader});
    at += kHeader;
    const uint32_t text = 200 + random() % 8000;
    for (uint32_t left = text;;) {
      const bool more = left > kWindow;
      reads.push_back({at + (text - left), static_cast<uint16_t>(more ? kWindow + 1 : left)});
      if (!more) break;
      left -= kAdvance;
    }
    at += text;
  }
  return reads;
}

// Best of three passes over the reads: seconds, and the host reads of one pass.
std::pair<double, uint64_t> TimedReads(Drive& drive, CountingDrive& counted,
                                       const std::string& path, const std::vector<Read>& reads) {
  std::vector<uint8_t> buffer(2048);
  double best = 1e9;
  uint64_t host_reads = 0;
  for (int round = 0; round < 3; ++round) {
    const int file = drive.Open(path, kOpenRead, 0).value;
    counted.reads = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Read& read : reads) (void)drive.ReadAt(file, buffer.data(), read.count, read.offset);
    const auto end = std::chrono::steady_clock::now();
    (void)drive.Close(file);
    best = std::min(best, std::chrono::duration<double>(end - start).count());
    host_reads = counted.reads;
  }
  return {best, host_reads};
}

int Run() {
  constexpr uint64_t kBytes = uint64_t{256} << 20;
  testing::TempDir dir;
  dir.WriteFile("MSG1.DAT", std::string(kBytes, 'x'));
  const std::string path = (dir.path() / "MSG1.DAT").string();
  const std::vector<Read> reads = ScanReads(kBytes);

  PosixDrive host;
  CountingDrive counted(host);
  std::printf("%zu reads of a %.0f MB message file in the page cache:\n", reads.size(),
              kBytes / 1e6);
  const auto direct = TimedReads(counted, counted, path, reads);
  std::printf("  straight from the host        %8.1f MB/s  %9llu host reads\n",
              kBytes / 1e6 / direct.first, static_cast<unsigned long long>(direct.second));
  for (size_t span_kib : {4, 16, 64, 256, 1024}) {
    ReadCache cache(counted, span_kib << 10);
    const auto cached = TimedReads(cache, counted, path, reads);
    std::printf("  read cache, %4zu KiB spans    %8.1f MB/s  %9llu host reads%s\n", span_kib,
                kBytes / 1e6 / cached.first, static_cast<unsigned long long>(cached.second),
                (span_kib << 10) == ReadCache::kSpanBytes ? "  (the program's)" : "");
  }
  return 0;
}

}  // namespace
}  // namespace qm::platform

int main() { return qm::platform::Run(); }
