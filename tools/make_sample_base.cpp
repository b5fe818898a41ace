// make_sample_base: writes a sample BBS tree (see sample_base.h) for the demo and the tests.
//
//   make_sample_base [--seed N] [--size BYTES[K|M|G]] [--words N] DIRECTORY
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "sample_base.h"

namespace {

constexpr const char* kUsage =
    "usage: make_sample_base [--seed N] [--size BYTES[K|M|G]] [--words N] DIRECTORY";

bool ParseSize(const std::string& text, uint64_t& bytes) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  std::string unit = end;
  if (unit == "K" || unit == "k") {
    value <<= 10;
  } else if (unit == "M" || unit == "m") {
    value <<= 20;
  } else if (unit == "G" || unit == "g") {
    value <<= 30;
  } else if (!unit.empty()) {
    return false;
  }
  bytes = value;
  return true;
}

bool ParseInt(const std::string& text, long lo, long hi, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return end != text.c_str() && *end == '\0' && value >= lo && value <= hi;
}

}  // namespace

int main(int argc, char** argv) {
  qm::tools::SampleBaseOptions options;
  std::string directory;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    long number = 0;
    if (arg == "--seed" && has_value && ParseInt(argv[i + 1], 0, 0x7FFFFFFF, number)) {
      options.seed = static_cast<uint32_t>(number);
      ++i;
    } else if (arg == "--size" && has_value && ParseSize(argv[i + 1], options.message_bytes)) {
      ++i;
    } else if (arg == "--words" && has_value && ParseInt(argv[i + 1], 1, 1000, number)) {
      options.words = static_cast<int>(number);
      ++i;
    } else if (directory.empty() && !arg.empty() && arg[0] != '-') {
      directory = arg;
    } else {
      std::fprintf(stderr, "make_sample_base: bad argument '%s'\n%s\n", arg.c_str(), kUsage);
      return 2;
    }
  }
  if (directory.empty()) {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  try {
    qm::tools::SampleBase base = qm::tools::WriteSampleBase(directory, options);
    std::printf("sample BBS tree in %s: %d conferences, %llu bytes of messages, %zu words\n",
                directory.c_str(), base.max_conference_number + 1,
                static_cast<unsigned long long>(base.message_bytes), base.words.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample_base: %s\n", e.what());
    return 1;
  }
  return 0;
}
