/*
 * Builds a small BBS directory tree from a seed: message files with their indexes, the two BBS
 * data files, a lock file, a word list and a configuration. WriteSampleBase drives it: it makes
 * the censor words, drops filler that contains one, lays out the conferences, writes their
 * messages and then the files that describe them. One Random object feeds the words and the
 * messages, so adding, removing or reordering a single draw changes what is generated after it.
 * The SampleBase it returns records what was written, including conference kinds, message counts
 * and sizes.
 */
#include "sample_base.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <stdexcept>

namespace qm::tools {

namespace fs = std::filesystem;

namespace {

// MAKEWILD.DAT: the version text (length byte and up to 5 characters) at 0; a 4.x BBS keeps
// its file areas at 1105 and its highest conference number at 1107, a 3.x BBS at 801 and 803.
constexpr size_t kMakewildBytes = 4096;
constexpr size_t kV4FileAreasOffset = 1105;
constexpr size_t kV4ConferencesOffset = 1107;
constexpr size_t kV3FileAreasOffset = 801;
constexpr size_t kV3ConferencesOffset = 803;

// CONFDESC.DAT record: name (length byte + 25) at 0, message path (length byte + 65) at 532.
constexpr size_t kConfNameOffset = 0;
constexpr size_t kConfNameMax = 25;
constexpr size_t kConfPathOffset = 532;
constexpr size_t kConfPathMax = 65;

// Message header fields (offset, string maximum).
constexpr size_t kIdentityOffset = 0;
// The fields are packed: the sender's length byte at 6 and its 70 characters end at 76, just
// before the title at 77, whose 10 characters end just before the ID at 88. Raising a maximum
// would overwrite the next field.
constexpr size_t kNumberOffset = 4;
constexpr size_t kSenderOffset = 6;
constexpr size_t kSenderTitleOffset = 77;
constexpr size_t kSenderIdOffset = 88;
constexpr size_t kRecipientOffset = 92;
constexpr size_t kRecipientIdOffset = 174;
constexpr size_t kSubjectOffset = 178;
constexpr size_t kDateWrittenOffset = 258;
constexpr size_t kTimeWrittenOffset = 260;
constexpr size_t kFlagsOffset = 270;
constexpr size_t kReplyToOffset = 272;
constexpr size_t kTextLengthOffset = 290;
constexpr size_t kNetAttributeOffset = 322;
constexpr size_t kNameMax = 70;

// Bounds the 16-bit message numbers: each pass of the writing loop raises the number by at most 2,
// so 30000 passes reach 60000 at most, and the next number still fits in the index.
constexpr int kMessagesPerConference = 30000;

// These come first in the word list, in this spelling. The mixed case is kept in the word file,
// while comparisons go through Upper.
const char* const kReadableWords[] = {"darn",   "HECK", "Blast", "DRAT",  "CRUD",   "FUDGE",
                                      "BLIMEY", "RATS", "GOSH",  "NERTS", "CRIKEY", "SHUCKS"};

// Ordinary words of the texts. Those that hold a censor word are dropped when the base is
// made, so every censor word in a text stands alone between non-letters.
const char* const kFiller[] = {
    "the",      "a",        "and",      "to",        "of",         "in",        "is",
    "it",       "you",      "that",     "for",       "was",        "on",        "are",
    "with",     "as",       "I",        "his",       "they",       "be",        "at",
    "one",      "have",     "this",     "from",      "or",         "had",       "by",
    "but",      "some",     "what",     "there",     "we",         "can",       "out",
    "other",    "were",     "all",      "your",      "when",       "up",        "use",
    "word",     "how",      "said",     "an",        "each",       "she",       "which",
    "do",       "their",    "time",     "if",        "will",       "way",       "about",
    "many",     "then",     "them",     "would",     "write",      "like",      "so",
    "these",    "her",      "long",     "make",      "thing",      "see",       "him",
    "two",      "has",      "look",     "more",      "day",        "could",     "go",
    "come",     "did",      "my",       "sound",     "no",         "most",      "number",
    "who",      "over",     "know",     "water",     "than",       "call",      "first",
    "people",   "may",      "down",     "side",      "been",       "now",       "find",
    "modem",    "baud",     "upload",   "download",  "sysop",      "node",      "door",
    "game",     "file",     "board",    "message",   "reply",      "echo",      "net",
    "mail",     "disk",     "drive",    "floppy",    "printer",    "screen",    "colour",
    "keyboard", "Wildcat",  "BBS",      "callers",   "tonight",    "weekend",   "club",
    "meeting",  "pizza",    "software", "shareware", "registered", "version",   "patch",
    "zip",      "archive",  "virus",    "scan",      "backup",     "tape",      "restore",
    "megabyte", "kilobyte", "RAM",      "memory",    "config",     "AUTOEXEC",  "batch",
    "DOS",      "Windows",  "OS",       "Linux",     "terminal",   "ANSI",      "graphics",
    "sound",    "card",     "joystick", "trade",     "sell",       "buy",       "cheap",
    "price",    "offer",    "thanks",   "hello",     "everyone",   "question",  "answer",
    "help",     "problem",  "works",    "broken",    "fixed",      "great",     "good",
    "bad",      "new",      "old",      "fast",      "slow",       "busy",      "line",
    "phone",    "number",   "local",    "long",      "distance",   "connect",   "hangup",
    "carrier",  "caf\x82",  "na\x8Bve", "\201ber",   "se\xA4or",   "fa\207ade", "2400",
    "9600",     "14.4",     "28.8",     "386",       "486",        "1995",      "1996"};

// Used for senders and for the recipients of private messages. One name holds a byte above 0x7F,
// so header fields are not pure ASCII.
const char* const kSenders[] = {
    "JOHN SMITH",   "MARY JONES",    "BOB WILLIAMS",   "SUSAN BROWN",    "DAVE MILLER",
    "LINDA DAVIS",  "MIKE WILSON",   "KAREN MOORE",    "TOM TAYLOR",     "NANCY ANDERSON",
    "PAUL THOMAS",  "BETTY JACKSON", "MARK WHITE",     "LISA HARRIS",    "STEVE MARTIN",
    "JIM THOMPSON", "SANDRA GARCIA", "KEVIN MARTINEZ", "DONNA ROBINSON", "JOS\x90 CLARK"};

// Conference 1 takes the first name. After the twentieth the list starts again with the conference
// number added.
const char* const kConferenceNames[] = {
    "Main Board",   "Sysop Lounge", "Programming", "Games & Fun",  "Hardware Help",
    "Trading Post", "Ham Radio",    "Movies & TV", "Science",      "Politics",
    "Cooking",      "Music",        "Sports Talk", "OS/2 Users",   "Amiga Corner",
    "C Language",   "Pascal",       "Modems",      "Local Events", "Classifieds"};

const char* const kSubjects[] = {
    "Re: new modem",       "Hello everyone",      "Door game scores", "Question about DOS",
    "For sale: 486 board", "Pizza night",         "Upload problem",   "Virus scan results",
    "Re: Re: config.sys",  "Tonight's meeting",   "Help with batch",  "Shareware patch",
    "Line noise again",    "Welcome new callers", "Weekend backup",   "ANSI graphics"};

// A generator of its own, because the standard library's distributions may give different numbers
// from one library to another.
class Random {
 public:
  // The arithmetic wraps at 32 bits by design. Without the added constant seed 0 would give state
  // 0, and a xorshift generator stays at 0 forever.
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
  // xorshift64*: the same numbers on every host.
  uint32_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    // Keeps the upper half of the 64-bit product, whose bits are better mixed than the low ones.
    return static_cast<uint32_t>((state_ * 2685821657736338717ull) >> 32);
  }
  // Gives 0 to n - 1. With n of 0 or less it returns 0 without drawing, so the sequence does not
  // advance.
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<uint32_t>(n)); }
  // Both ends are included: Between(2, 4) is 2 + Below(3), which gives 2, 3 or 4.
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
  bool Chance(int percent) { return Below(100) < percent; }

 private:
  uint64_t state_;
};

// Low byte first whatever the host's byte order: 0x0102 is stored as 02 01. The string must
// already reach past offset + 1, as nothing here makes it longer.
void Put16(std::string& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

void Put32(std::string& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A length byte and the text, cut to `maximum`; the bytes after it stay as they are.
void PutString(std::string& bytes, size_t offset, const std::string& text, size_t maximum) {
  // The same number of bytes is replaced as is put in, so the record keeps its size and later
  // fields their offsets. `maximum` must stay below 256 to fit the length byte.
  size_t length = std::min(text.size(), maximum);
  bytes[offset] = static_cast<char>(length);
  bytes.replace(offset + 1, length, text, 0, length);
}

// Changes only a to z, so bytes above 0x7F pass through and the host's locale has no effect.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Creates missing parent directories and replaces an existing file. Binary mode keeps each CR and
// LF as given on hosts that would translate line ends.
void WriteHostFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Made-up words: syllables of letters the readable words and the filler rarely use together.
std::vector<std::string> MakeWords(int count, Random& random) {
  std::vector<std::string> words;
  for (const char* word : kReadableWords) {
    // Tested before each push, so a count below 12 gives just the first words. With 12 or fewer,
    // nothing is drawn from `random`.
    if (static_cast<int>(words.size()) == count) return words;
    words.push_back(word);
  }
  static const char kOnsets[] = "BDFGKPVZXJQ";
  static const char kVowels[] = "AEIOUY";
  std::set<std::string> seen;
  // Holds upper-case forms, because the made-up words are upper case and the clash test compares
  // exact bytes.
  for (const auto& w : words) seen.insert(Upper(w));
  while (static_cast<int>(words.size()) < count) {
    std::string word;
    // Two to four syllables of two letters, plus the optional consonant below, make words of 4 to
    // 9 letters.
    int syllables = random.Between(2, 4);
    for (int s = 0; s < syllables; ++s) {
      // sizeof counts the zero that ends the array; the - 1 keeps it out of the words.
      word += kOnsets[random.Below(sizeof kOnsets - 1)];
      word += kVowels[random.Below(sizeof kVowels - 1)];
    }
    if (random.Chance(50)) word += kOnsets[random.Below(sizeof kOnsets - 1)];
    // No censor word may lie inside another: a text window that cuts a word would otherwise
    // find the shorter one at its edge.
    bool clash = false;
    // Looks both ways, since the new word may be the longer or the shorter one. Equal words
    // contain each other, so this also rejects duplicates.
    for (const auto& other : seen) {
      if (other.find(word) != std::string::npos || word.find(other) != std::string::npos) {
        clash = true;
        break;
      }
    }
    // A rejected word still used up its draws; the loop goes on until the count is reached.
    if (clash) continue;
    seen.insert(word);
    words.push_back(word);
  }
  return words;
}

// Compares in upper case, as a text may hold a censor word in any case. If "FIXE" were made up,
// the filler word "fixed" would be dropped. Must run after the word list is complete.
std::vector<std::string> UsableFiller(const std::vector<std::string>& words) {
  std::vector<std::string> filler;
  for (const char* candidate : kFiller) {
    std::string upper = Upper(candidate);
    bool holds = std::any_of(words.begin(), words.end(), [&](const std::string& w) {
      return upper.find(Upper(w)) != std::string::npos;
    });
    if (!holds) filler.push_back(candidate);
  }
  return filler;
}

// Makes subjects and texts from the shared generator. It keeps references only, so the generator
// and both lists must outlive it, and both lists must hold at least one word.
class MessageWriter {
 public:
  MessageWriter(Random& random, const std::vector<std::string>& words,
                const std::vector<std::string>& filler)
      : random_(random), words_(words), filler_(filler) {}

  // Picks a word, then one of three spellings with equal chance: upper case, lower case or as
  // listed. The word file holds only the listed one.
  std::string CensorWord() {
    std::string word = words_[random_.Below(static_cast<int>(words_.size()))];
    switch (random_.Below(3)) {
      case 0:
        return Upper(word);
      case 1: {
        std::string lower = word;
        for (char& c : lower) {
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return lower;
      }
      default:
        return word;
    }
  }

  // About one word in fifty is a censor word; the rest come from the filtered filler.
  std::string Word() {
    if (random_.Chance(2)) return CensorWord();
    return filler_[random_.Below(static_cast<int>(filler_.size()))];
  }

  // May hold no censor word, one after a dash, or one placed near the end of a long subject.
  std::string Subject() {
    std::string subject = kSubjects[random_.Below(std::size(kSubjects))];
    if (random_.Chance(25)) subject.append(" - ").append(CensorWord()).append("!");
    // Now and then a subject longer than the program scans (it ends in a censor word).
    if (random_.Chance(2)) {
      while (subject.size() < 62) subject.append(" ").append(Word());
      // The loop may overshoot, so this cuts back to exactly 62. With the blank the last word
      // starts at offset 63, leaving it 7 of the 70 characters the header field holds.
      subject.resize(62);
      subject.append(" ").append(CensorWord());
    }
    return subject.substr(0, kNameMax);
  }

  // A text of about `length` bytes: lines ended by CR, quotes, a network control line now and
  // then (beginning with a zero byte) and a tear line.
  std::string Text(int length, bool netmail) {
    std::string text;
    if (length == 0) return text;
    if (netmail) {
      // One draw after the other, the node first as in the bases made so far: the operands of
      // one expression come in an order that differs from compiler to compiler, and a seed
      // must give the same bytes everywhere.
      const int node = random_.Between(1, 99);
      const int net = random_.Between(100, 999);
      // The length 10 is given because the literal begins with a zero byte; read as a C string it
      // would be empty. It counts that zero and the nine characters after it, so it must change
      // with the text.
      text +=
          std::string("\0MSGID: 1:", 10) + std::to_string(net) + "/" + std::to_string(node) + "\r";
    }
    // The control line counts towards `length`. Whole lines are added until the length is reached,
    // and the excess is cut below.
    while (static_cast<int>(text.size()) < length) {
      std::string line = random_.Chance(10) ? "> " : "";
      int width = random_.Between(30, 76);
      while (static_cast<int>(line.size()) < width) {
        // No separator goes after a quote mark, which ends in a blank, or at the start of a line.
        // Elsewhere one is needed to keep a censor word apart from its neighbours.
        if (!line.empty() && line.back() != ' ') line += random_.Chance(8) ? ", " : " ";
        line += Word();
        if (random_.Chance(6)) line += random_.Chance(50) ? "." : "!";
      }
      text += line + "\r";
    }
    text.resize(static_cast<size_t>(length));
    // A cut may leave half a censor word: close the text on a blank and a line end instead.
    if (length >= 2) {
      text[length - 2] = ' ';
      text[length - 1] = '\r';
    } else {
      text[0] = '\r';
    }
    if (length > 200 && random_.Chance(30)) {
      const std::string tear = "--- Wildcat! v4.10\r";
      // Overwrites the last 19 bytes instead of adding to them, so the text still has exactly
      // `length` bytes.
      text.replace(text.size() - tear.size(), tear.size(), tear);
    }
    return text;
  }

  // Of 100 texts about 5 are empty, 30 have 20 to 300 bytes, 45 have 300 to 1500, 15 have 1500 to
  // 5000 and 5 have up to 20000. The top must stay below 65536, because the header stores the
  // length in 16 bits.
  int TextLength() {
    int r = random_.Below(100);
    if (r < 5) return 0;
    if (r < 35) return random_.Between(20, 300);
    if (r < 80) return random_.Between(300, 1500);
    if (r < 95) return random_.Between(1500, 5000);
    return random_.Between(5000, 20000);
  }

 private:
  Random& random_;
  const std::vector<std::string>& words_;
  const std::vector<std::string>& filler_;
};

// Writes one conference's MSGn.DAT and MSGn.IX with about `target_bytes` of messages.
void WriteConference(const fs::path& root, SampleConference& conference, uint64_t target_bytes,
                     Random& random, MessageWriter& writer) {
  // When message_file is an absolute path, as with a messages drive, operator/ drops `root` and
  // uses that path alone.
  fs::path dat = root / conference.message_file;
  fs::path ix = dat;
  ix.replace_extension(".IX");
  fs::create_directories(dat.parent_path());
  std::ofstream out(dat, std::ios::binary | std::ios::trunc);
  // Reserves the first 6-byte record; its values are known only after the last message and are
  // filled in at the end.
  std::string index(6, '\0');
  bool mail = conference.number == 0;
  uint64_t written = 0;
  uint16_t number = 0;
  int active = 0;
  // The target is a soft limit: the message that crosses it is still written whole. A share of 0
  // still gives one message, so no file made here is empty.
  while ((written < target_bytes || conference.messages == 0) &&
         conference.messages < kMessagesPerConference) {
    // One time in twenty a number is skipped, so readers meet gaps as a BBS leaves them.
    number = static_cast<uint16_t>(number + (random.Chance(5) ? 2 : 1));
    SampleHeader header;
    header.number = number;
    header.sender = kSenders[random.Below(std::size(kSenders))];
    header.subject = writer.Subject();
    header.date = static_cast<uint16_t>(34700 + random.Below(700));
    // The added 1 makes the range 1 to 86400, so the field is not 0.
    header.time = static_cast<uint32_t>(random.Below(86400)) + 1;
    // Most mail is private, but only a few messages elsewhere. Only private ones get a recipient
    // here; the others keep the default of SampleHeader.
    bool is_private = mail ? random.Chance(80) : random.Chance(3);
    if (is_private) {
      header.flags |= kFlagPrivate;
      header.recipient = kSenders[random.Below(std::size(kSenders))];
    }
    if (random.Chance(20)) header.flags |= 0x0004;  // received
    if (random.Chance(10)) header.flags |= 0x0100;  // has replies
    if (random.Chance(3)) header.flags |= kFlagDeleted;
    // The percentage is drawn only for conference 1, since && stops earlier for the others.
    if (!mail && conference.number == 1 && random.Chance(10)) header.net_attribute = 0x0200;
    std::string text = writer.Text(writer.TextLength(), conference.number == 1);
    header.text_length = static_cast<uint16_t>(text.size());

    // A message the BBS rewrote at the end of the file leaves its old copy behind.
    if (random.Chance(2)) {
      // Keeps the number and the other fields of the live message but gets a text of its own. It
      // counts in conference.messages and has no index entry, so that count can exceed the numbers
      // in use.
      SampleHeader old = header;
      old.old_copy = true;
      std::string old_text = writer.Text(writer.TextLength() / 2, false);
      old.text_length = static_cast<uint16_t>(old_text.size());
      std::string bytes = EncodeHeader(old) + old_text;
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      written += bytes.size();
      ++conference.messages;
    }
    // Taken after any old copy has been written, so the index points at the live header.
    uint32_t offset = static_cast<uint32_t>(written);
    std::string bytes = EncodeHeader(header) + text;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    written += bytes.size();
    ++conference.messages;
    conference.highest_number = number;
    // A deleted message stays in the data file and still counts for highest_number, but gets no
    // index entry.
    if (!(header.flags & kFlagDeleted)) {
      std::string entry(6, '\0');
      // The number comes first, then the offset: message 5 at byte 1000 becomes 05 00 E8 03 00 00.
      Put16(entry, 0, number);
      Put32(entry, 2, offset);
      index += entry;
      ++active;
    }
  }
  if (!out) throw std::runtime_error("cannot write " + dat.string());
  // MSGn.IX: a first record of record size, active count and next number.
  Put16(index, 0, 6);
  Put16(index, 2, static_cast<uint16_t>(active));
  Put16(index, 4, static_cast<uint16_t>(number + 1));
  WriteHostFile(ix, index);
}

}  // namespace

// Returns the first conference of that kind or null. For kScanned that is the mail conference,
// which has the same kind. The pointer goes stale when `conferences` grows or the object is
// destroyed.
const SampleConference* SampleBase::Find(ConferenceKind kind) const {
  for (const auto& c : conferences) {
    if (c.kind == kind) return &c;
  }
  return nullptr;
}

// Starts from a record of zero bytes, so a field not set here reads as 0 or as an empty string.
std::string EncodeHeader(const SampleHeader& header) {
  std::string bytes(kHeaderBytes, '\0');
  bytes[kIdentityOffset] = '\x1B';
  bytes[kIdentityOffset + 1] = '\x1A';
  bytes[kIdentityOffset + 2] = '\x1A';
  // The fourth byte alone tells an old copy from a live message; the three before it are the same
  // in both.
  bytes[kIdentityOffset + 3] = header.old_copy ? '\x01' : '\x00';
  Put16(bytes, kNumberOffset, header.number);
  PutString(bytes, kSenderOffset, header.sender, kNameMax);
  PutString(bytes, kSenderTitleOffset, "", 10);
  Put32(bytes, kSenderIdOffset, 100u + header.number % 400u);
  PutString(bytes, kRecipientOffset, header.recipient, kNameMax);
  Put32(bytes, kRecipientIdOffset, header.recipient == "ALL" ? 0u : 7u);
  PutString(bytes, kSubjectOffset, header.subject, kNameMax);
  Put16(bytes, kDateWrittenOffset, header.date);
  Put32(bytes, kTimeWrittenOffset, header.time);
  Put16(bytes, kFlagsOffset, header.flags);
  // Messages above 3 name the number three below their own, so 10 replies to 7; the first three
  // hold 0.
  Put16(bytes, kReplyToOffset, header.number > 3 ? static_cast<uint16_t>(header.number - 3) : 0);
  Put16(bytes, kTextLengthOffset, header.text_length);
  Put16(bytes, kNetAttributeOffset, header.net_attribute);
  return bytes;
}

std::string EncodeMakewild(const std::string& version, uint16_t file_areas,
                           uint16_t max_conference) {
  std::string bytes(kMakewildBytes, '\0');
  PutString(bytes, 0, version, 5);
  PutString(bytes, 6, "THE QUILL & INK BBS", 40);
  // Only a version starting with '3' selects the 3.x offsets; any other text, even an empty one,
  // gives the 4.x layout.
  bool v3 = !version.empty() && version[0] == '3';
  Put16(bytes, v3 ? kV3FileAreasOffset : kV4FileAreasOffset, file_areas);
  Put16(bytes, v3 ? kV3ConferencesOffset : kV4ConferencesOffset, max_conference);
  return bytes;
}

// Replaces the message and lock directories and overwrites the other files. It throws on bad
// options, before touching the disk, and on write errors, which may leave a partial tree.
SampleBase WriteSampleBase(const fs::path& root, const SampleBaseOptions& options) {
  if (options.words < 1 || options.words > 1000) throw std::invalid_argument("words: 1 to 1000");
  const bool own_drive = options.messages_drive != 0;
  if (own_drive && options.messages_root.empty()) {
    throw std::invalid_argument("messages drive without a directory");
  }
  // The path is made absolute so that joining it to `root` later leaves it unchanged.
  const fs::path messages_dir =
      own_drive ? fs::absolute(options.messages_root) / "MSGS" : root / "WC" / "MSGS";
  // The same directory as the BBS sees it; this DOS path goes into CONFDESC.DAT, while
  // messages_dir is used on the host.
  const std::string messages_path =
      own_drive ? std::string(1, options.messages_drive) + ":\\MSGS\\" : "C:\\WC\\MSGS\\";
  Random random(options.seed);
  SampleBase base;
  base.root = root;
  base.words = MakeWords(options.words, random);
  std::vector<std::string> filler = UsableFiller(base.words);
  // The writer refers to base.words, so that list must not change until the last conference is
  // written.
  MessageWriter writer(random, base.words, filler);

  // Conference 0 is the mail conference; then the content conferences, then one of each kind
  // that the walk passes over.
  int content = std::max(options.content_conferences, 1);
  // Reckons with 30000 messages of about 1400 bytes, or 42000000 bytes, in one conference. A size
  // of 1G gives 1073741824 / 42000000 = 25, plus 1, so at least 26 content conferences.
  uint64_t needed = options.message_bytes / (uint64_t{kMessagesPerConference} * 1400) + 1;
  content = std::max<int>(content, static_cast<int>(needed));
  std::vector<ConferenceKind> kinds{ConferenceKind::kScanned};
  for (int i = 0; i < content; ++i) kinds.push_back(ConferenceKind::kScanned);
  kinds.insert(kinds.end(), {ConferenceKind::kLocked, ConferenceKind::kExcluded,
                             ConferenceKind::kUnnamed, ConferenceKind::kMissingFile});
  for (size_t i = 0; i < kinds.size(); ++i) {
    SampleConference c;
    c.number = static_cast<int>(i);
    c.kind = kinds[i];
    if (i == 0) {
      c.name = "Private Mail";
    } else if (c.kind != ConferenceKind::kUnnamed) {
      // Conference 21 gets index 20 % 20 = 0 and, being past the list, the number as well: "Main
      // Board 21".
      c.name = kConferenceNames[(i - 1) % std::size(kConferenceNames)];
      if (i > std::size(kConferenceNames)) c.name += " " + std::to_string(i);
    }
    // An unnamed conference has neither name nor file. One of kind kMissingFile gets both here,
    // but its file is not written.
    if (c.kind != ConferenceKind::kUnnamed) {
      const std::string name = "MSG" + std::to_string(i) + ".DAT";
      c.message_file = own_drive ? (messages_dir / name).string() : "WC/MSGS/" + name;
    }
    base.conferences.push_back(c);
  }
  base.max_conference_number = static_cast<int>(kinds.size()) - 1;

  // Mail gets a tenth, the locked and the excluded conference a twentieth each, the content
  // conferences share the rest.
  uint64_t total = std::max<uint64_t>(options.message_bytes, 1);
  // Deletes all that is in this directory. Files left from a larger earlier tree could otherwise
  // supply the message file that the kMissingFile conference must lack.
  fs::remove_all(messages_dir);
  for (auto& c : base.conferences) {
    if (c.message_file.empty() || c.kind == ConferenceKind::kMissingFile) continue;
    // The number is tested first because mail is also of kind kScanned. For 1000000 bytes and 5
    // content conferences, mail gets 100000, each content conference 150000, and the locked and
    // the excluded one 50000 each.
    uint64_t share = c.number == 0                        ? total / 10
                     : c.kind == ConferenceKind::kScanned ? total * 3 / 4 / content
                                                          : total / 20;
    WriteConference(root, c, share, random, writer);
    // Adds the real size of the data file, since the shares are only targets; the index is not
    // counted.
    base.message_bytes += fs::file_size(root / c.message_file);
  }

  WriteHostFile(root / SampleBase::kMakewild,
                EncodeMakewild("4.10", static_cast<uint16_t>(options.max_file_areas),
                               static_cast<uint16_t>(base.max_conference_number)));

  // The record grows by a byte for every 8 file areas after the first 8: 1 to 8 areas give 729, 9
  // give 730.
  base.record_length = (options.max_file_areas - 1) / 8 + 729;
  std::string confdesc;
  for (const auto& c : base.conferences) {
    // An unnamed conference still gets a record, all zeros, so that record n belongs to conference
    // n.
    std::string record(static_cast<size_t>(base.record_length), '\0');
    if (c.kind != ConferenceKind::kUnnamed) {
      PutString(record, kConfNameOffset, c.name, kConfNameMax);
      PutString(record, kConfPathOffset, messages_path, kConfPathMax);
    }
    confdesc += record;
  }
  WriteHostFile(root / SampleBase::kConfdesc, confdesc);

  // The locked number moves with the count of content conferences, so a lock file from an earlier
  // run could lock the wrong one.
  fs::remove_all(root / "WC" / "MSGLOCK");
  fs::create_directories(root / "WC" / "MSGLOCK");
  // The lock is an empty file named after the conference number, such as 6.LCK.
  if (const SampleConference* locked = base.Find(ConferenceKind::kLocked)) {
    WriteHostFile(root / "WC" / "MSGLOCK" / (std::to_string(locked->number) + ".LCK"), "");
  }

  std::string word_file;
  for (const auto& w : base.words) word_file += w + "\r\n";
  WriteHostFile(root / SampleBase::kWordFile, word_file);

  std::string config =
      "; QUILLMARK settings\r\n"
      "DATAPATH=C:\\QM\\DATA\r\n"
      "WORDFILE=WORDS.TXT\r\n"
      "LOGFILE=QUILLMAR.LOG\r\n";
  // The number is looked up because it depends on how many content conferences come before it.
  if (const SampleConference* excluded = base.Find(ConferenceKind::kExcluded)) {
    config += "EXCLUDE=" + std::to_string(excluded->number) + "\r\n";
  }
  config += "PRIVATE=NO\r\n";
  WriteHostFile(root / SampleBase::kConfigFile, config);
  return base;
}

}  // namespace qm::tools
