// make_sample_base: writes a sample BBS tree (see sample_base.h) for the demo and the tests.
//
//   make_sample_base [--seed N] [--size BYTES[K|M|G]] [--words N]
//                    [--messages-drive LETTER=MSGDIR] DIRECTORY
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "sample_base.h"

namespace {

// Ends without a newline, because both places that print it add one.
constexpr const char* kUsage =
    "usage: make_sample_base [--seed N] [--size BYTES[K|M|G]] [--words N]\n"
    "                        [--messages-drive LETTER=MSGDIR] DIRECTORY";

// Opens with a newline so that --help shows a blank line between the usage text and this.
constexpr const char* kHelp =
    "\n"
    "Writes a sample Wildcat! 4.x BBS tree for QUILLMARK into DIRECTORY, which stands\n"
    "for drive C:. The BBS lives in C:\\WC (MAKEWILD.DAT, CONFDESC.DAT, the message\n"
    "files in C:\\WC\\MSGS\\, the lock files in C:\\WC\\MSGLOCK\\), QUILLMARK's files in\n"
    "C:\\QM (QUILLMAR.CFG) and C:\\QM\\DATA (the word file WORDS.TXT). The same options\n"
    "always write the same bytes.\n"
    "\n"
    "  --seed N          the seed of the generated messages (default 1)\n"
    "  --size BYTES      about this many bytes of message files; K, M or G may follow\n"
    "                    (default 256K)\n"
    "  --words N         censor words in the word file, 1 to 1000 (default 12)\n"
    "  --messages-drive LETTER=MSGDIR\n"
    "                    the message files in MSGDIR/MSGS instead, on a drive of\n"
    "                    their own: CONFDESC.DAT names them LETTER:\\MSGS\\, and\n"
    "                    QUILLMARK needs QUILLMARK_DRIVES='C=DIRECTORY;LETTER=MSGDIR'\n"
    "  --help            this text\n"
    "\n"
    "Run QUILLMARK on it from DIRECTORY/QM with QUILLMARK_DRIVES='C=DIRECTORY' and\n"
    "WCHOME='C:\\WC'.\n";

// Reads a whole number and an optional one-letter unit: "256K" gives 256 << 10 = 262144, while
// "256KB" is refused because the whole rest of the text must be the unit. `bytes` is set only on
// success.
bool ParseSize(const std::string& text, uint64_t& bytes) {
  char* end = nullptr;
  // strtoull skips leading blanks and takes a minus sign, turning "-1" into a huge number, so the
  // first character has to be a digit.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  // A number too long for 64 bits comes back as ULLONG_MAX, so it fails this limit too.
  if (end == text.c_str() || value > (1ULL << 40)) return false;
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

// LETTER=MSGDIR with a drive letter other than C and a directory.
bool ParseDrive(const std::string& text, char& letter, std::string& directory) {
  // The shortest valid text has three characters, as in "D=x".
  if (text.size() < 3 || text[1] != '=') return false;
  // Folding to upper case first makes 'c' fail the test below just as 'C' does. Both results are
  // written even when the function returns false.
  letter = static_cast<char>(text[0] >= 'a' && text[0] <= 'z' ? text[0] - 'a' + 'A' : text[0]);
  directory = text.substr(2);
  // C is refused because DIRECTORY itself stands for that drive.
  return letter >= 'A' && letter <= 'Z' && letter != 'C';
}

// Takes decimal text with nothing after the number, within lo and hi inclusive. `value` is
// overwritten even on failure, so use it only after a true result.
bool ParseInt(const std::string& text, long lo, long hi, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return end != text.c_str() && *end == '\0' && value >= lo && value <= hi;
}

}  // namespace

// Exit status: 0 when the tree or the help was written, 1 when writing failed, 2 for a wrong
// command line. An option given twice keeps its last value.
int main(int argc, char** argv) {
  qm::tools::SampleBaseOptions options;
  std::string directory;
  // Each error names the argument and what was wanted of it.
  auto bad = [](const std::string& what) {
    // Returns the exit status, so a caller can report and leave with one `return bad(...)`.
    std::fprintf(stderr, "make_sample_base: %s\n%s\n", what.c_str(), kUsage);
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help") {
      std::printf("%s\n%s", kUsage, kHelp);
      // Output is buffered, so a full disk or a closed pipe may show only at the flush.
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Names the options that take a value; a new one must be added here as well as in the chain
    // below, or its value is read as the next argument.
    const bool option =
        arg == "--messages-drive" || arg == "--seed" || arg == "--size" || arg == "--words";
    if (option && i + 1 >= argc) return bad("option '" + arg + "' needs a value");
    const std::string value = option ? argv[i + 1] : "";
    long number = 0;
    std::string messages_root;
    if (arg == "--messages-drive") {
      if (!ParseDrive(value, options.messages_drive, messages_root)) {
        return bad("--messages-drive '" + value +
                   "': not LETTER=MSGDIR with a drive letter other than C");
      }
      options.messages_root = messages_root;
    } else if (arg == "--seed") {
      if (!ParseInt(value, 0, 0x7FFFFFFF, number)) {
        return bad("--seed '" + value + "': not a whole number from 0 to 2147483647");
      }
      options.seed = static_cast<uint32_t>(number);
    } else if (arg == "--size") {
      if (!ParseSize(value, options.message_bytes)) {
        return bad("--size '" + value + "': not a number of bytes, with K, M or G after it");
      }
    } else if (arg == "--words") {
      if (!ParseInt(value, 1, 1000, number)) {
        return bad("--words '" + value + "': not a whole number from 1 to 1000");
      }
      options.words = static_cast<int>(number);
    } else if (!arg.empty() && arg[0] == '-') {
      // Tested before the directory cases, so a directory whose name starts with '-' has to be
      // given as "./-name".
      return bad("option '" + arg + "' not understood");
    } else if (!directory.empty()) {
      return bad("a second DIRECTORY '" + arg + "' (the first is '" + directory + "')");
    } else if (arg.empty()) {
      // Stored as it is, an empty argument would look like no argument at all and get the less
      // exact message after the loop.
      return bad("DIRECTORY is empty");
    } else {
      directory = arg;
    }
    // Steps over the value, which is therefore not examined as an argument: "--seed -1" fails in
    // ParseInt, not as an unknown option.
    if (option) ++i;
  }
  if (directory.empty()) return bad("no DIRECTORY given");
  try {
    qm::tools::SampleBase base = qm::tools::WriteSampleBase(directory, options);
    // Conference numbers start at 0, so the count is the highest number plus one.
    std::printf("sample BBS tree in %s: %d conferences, %llu bytes of messages, %zu words\n",
                directory.c_str(), base.max_conference_number + 1,
                static_cast<unsigned long long>(base.message_bytes), base.words.size());
    if (options.messages_drive != 0) {
      std::printf("message files in %s/MSGS, drive %c:\\MSGS\\\n",
                  options.messages_root.string().c_str(), options.messages_drive);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample_base: %s\n", e.what());
    return 1;
  }
  return 0;
}
