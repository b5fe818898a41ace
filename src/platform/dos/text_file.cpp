#include "platform/dos/text_file.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/dos/runtime_failure.h"

namespace qm::platform {

namespace {

constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint16_t kReadChunk = 4096;
// The blanks and line ends that the end-of-file test keeps in the buffer ahead of the bytes
// taken; it looks further ahead through a scratch chunk and moves the file back after it.
constexpr size_t kLookAheadKept = 64 * 1024;
constexpr size_t kMaxWrite = 0xFFFF;

int16_t FailureFromDevice(uint8_t device_error) {
  switch (device_error) {
    case kDeviceWriteProtect:
      return kFailPermissionDenied;
    case kDeviceNotReady:
      return kFailDiskNotReady;
    case kDeviceCrc:
    case kDeviceSeek:
    case kDeviceSectorNotFound:
      return kFailDiskMediaError;
    default:
      return kFailDeviceIoError;
  }
}

// The failure number of a DOS outcome. Error 5 is "permission denied" here; callers that can
// tell a directory or an existing name apart do so first.
int16_t FailureFromDos(uint16_t error, std::optional<uint8_t> device_error) {
  switch (error) {
    case kDosFileNotFound:
    case kDosNoMoreFiles:
      return kFailFileNotFound;
    case kDosPathNotFound:
      return kFailPathNotFound;
    case kDosTooManyOpenFiles:
      return kFailTooManyFiles;
    case kDosAccessDenied:
      return kFailPermissionDenied;
    case kDosInvalidHandle:
      return kFailBadFileNumber;
    case kDosInvalidAccessCode:
      return kFailBadFileMode;
    case kDosInvalidDrive:
      return kFailDeviceUnavailable;
    case kDosNotSameDevice:
      return kFailRenameAcrossDisks;
    case kDosFileExists:
      return kFailFileExists;
    case kDosInsufficientDiskSpace:
      return kFailDiskFull;
    case kDosFailOnInt24:
      return FailureFromDevice(device_error.value_or(kDeviceGeneralFailure));
    default:
      return kFailDeviceIoError;
  }
}

bool IsBlankOrLineEnd(uint8_t c) { return c == ' ' || c == '\r' || c == '\n'; }

// A name the runtime refuses before DOS sees it: empty, with wildcards or characters no DOS
// name holds, or naming no file (only a drive, or ending in a separator).
bool BadName(std::string_view name) {
  if (name.empty()) return true;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') {
      return true;
    }
  }
  const char last = name.back();
  return last == '\\' || last == '/' || last == ':';
}

// The decimal number an item begins with (sign, digits, decimal point, exponent); 0 when it
// begins with none.
double ParseNumber(std::string item) {
  for (char& c : item) {
    if (c == 'd' || c == 'D') c = 'E';
  }
  const char* begin = item.data();
  const char* end = begin + item.size();
  bool negative = false;
  if (begin != end && (*begin == '+' || *begin == '-')) {
    negative = *begin == '-';
    ++begin;
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  if (ec == std::errc::invalid_argument) return 0;
  (void)ptr;
  return negative ? -value : value;
}

struct TextFile {
  bool open = false;
  uint16_t handle = 0;
  TextMode mode = TextMode::kInput;
  std::string name;
  std::vector<uint8_t> buffer;  // bytes read and not yet taken, from `at` on
  size_t at = 0;
  bool host_end = false;    // DOS has no more bytes
  uint32_t buffer_end = 0;  // the file position of the buffer's end, where DOS reads next
  // What the last end-of-file test found: from the position it asked at up to `blank_until`
  // only blanks and line ends, and there the end of the text or (false) another byte. It holds
  // for every position up to `blank_until`, so the test after each line looks at each byte once.
  std::optional<uint32_t> blank_until;
  bool blank_until_end = false;
};

}  // namespace

struct TextFiles::Impl {
  explicit Impl(Dos& dos_in) : dos(dos_in) {}

  Dos& dos;
  std::vector<TextFile> files;
  // A written line with its line end, assembled here so that a log of many lines reuses one
  // allocation.
  std::string line;

  // The failure of a DOS call that failed, or of one that succeeded while a device error was
  // recorded; 0 when there is none.
  int16_t Failure(uint16_t error) const {
    if (error != kDosOk) return FailureFromDos(error, dos.LastDeviceError());
    if (auto device = dos.LastDeviceError()) return FailureFromDevice(*device);
    return 0;
  }

  // Error 5 on `name`: a directory is 75, permission 70.
  int16_t DeniedFailure(uint16_t error, std::string_view name) {
    const std::optional<uint8_t> device = dos.LastDeviceError();
    if (error == kDosAccessDenied) {
      auto attributes = dos.GetAttributes(name);
      if (attributes.ok() && (attributes.value & kAttrDirectory)) return kFailPathFileAccess;
    }
    return FailureFromDos(error, device);
  }

  TextFile* File(int16_t number) {
    if (number < 1 || static_cast<size_t>(number) > files.size()) return nullptr;
    TextFile& f = files[static_cast<size_t>(number - 1)];
    return f.open ? &f : nullptr;
  }

  int16_t FileFor(int16_t number, bool reading, TextFile*& file) {
    file = File(number);
    if (file == nullptr) return kFailBadFileNumber;
    if ((file->mode == TextMode::kInput) != reading) return kFailBadFileMode;
    return 0;
  }

  // Makes the byte at `at` + `ahead` available when the file has one. Reads more from DOS
  // when needed, dropping the bytes already taken; `available` is false at the end of the
  // file and on a Ctrl-Z.
  int16_t Need(TextFile& f, size_t ahead, bool& available) {
    while (f.at + ahead >= f.buffer.size() && !f.host_end) {
      if (f.at > 0) {
        f.buffer.erase(f.buffer.begin(), f.buffer.begin() + static_cast<ptrdiff_t>(f.at));
        f.at = 0;
      }
      const size_t old_size = f.buffer.size();
      f.buffer.resize(old_size + kReadChunk);
      auto read = dos.Read(f.handle, f.buffer.data() + old_size, kReadChunk);
      if (int16_t failure = Failure(read.error)) {
        f.buffer.resize(old_size);
        return failure;
      }
      f.buffer.resize(old_size + read.value);
      f.buffer_end += read.value;
      if (read.value == 0) f.host_end = true;
    }
    // A Ctrl-Z ends the text; callers that look further ahead meet it on their way.
    available = f.at + ahead < f.buffer.size() && f.buffer[f.at + ahead] != kCtrlZ;
    return 0;
  }

  // The next byte without taking it, or -1 at the end of the text.
  int16_t Peek(TextFile& f, int& c) {
    bool available = false;
    if (int16_t failure = Need(f, 0, available)) return failure;
    c = available ? f.buffer[f.at] : -1;
    return 0;
  }

  // Takes a line end (CR LF, LF or CR) when one comes next; `c` is the byte at `at`.
  int16_t TakeLineEnd(TextFile& f, int c) {
    ++f.at;
    if (c != '\r') return 0;
    int next = -1;
    if (int16_t failure = Peek(f, next)) return failure;
    if (next == '\n') ++f.at;
    return 0;
  }

  int16_t WriteBytes(TextFile& f, std::string_view bytes) {
    // One DOS write per call; only a text longer than one transfer takes more.
    do {
      const size_t piece = std::min(bytes.size(), kMaxWrite);
      auto written = dos.Write(f.handle, reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<uint16_t>(piece));
      if (int16_t failure = Failure(written.error)) return failure;
      if (written.value < piece) return kFailDiskFull;
      bytes.remove_prefix(piece);
    } while (!bytes.empty());
    return 0;
  }

  // The file position of the next byte to be taken.
  static uint32_t Position(const TextFile& f) {
    return f.buffer_end - static_cast<uint32_t>(f.buffer.size() - f.at);
  }

  // Whether only blanks and line ends lie between the buffer's end and the end of the text,
  // read through a scratch chunk that is not kept; `stop` is the position of the first other
  // byte or of the end. The file is moved back to the buffer's end after it.
  int16_t BlanksToEnd(TextFile& f, bool& to_end, uint32_t& stop) {
    uint8_t chunk[kReadChunk];
    stop = f.buffer_end;
    for (;;) {
      auto read = dos.Read(f.handle, chunk, kReadChunk);
      if (int16_t failure = Failure(read.error)) return failure;
      const uint8_t* end = chunk + read.value;
      const uint8_t* other = std::find_if(static_cast<const uint8_t*>(chunk), end,
                                          [](uint8_t c) { return !IsBlankOrLineEnd(c); });
      stop += static_cast<uint32_t>(other - chunk);
      if (other != end || read.value == 0) {
        to_end = other == end || *other == kCtrlZ;
        break;
      }
    }
    return Failure(dos.Seek(f.handle, 0, static_cast<int32_t>(f.buffer_end)).error);
  }

  // Positions an append at the end of the file, over a final Ctrl-Z.
  int16_t SeekToAppend(TextFile& f) {
    auto end = dos.Seek(f.handle, 2, 0);
    if (int16_t failure = Failure(end.error)) return failure;
    if (end.value == 0) return 0;
    auto last = dos.Seek(f.handle, 2, -1);
    if (int16_t failure = Failure(last.error)) return failure;
    uint8_t byte = 0;
    auto read = dos.Read(f.handle, &byte, 1);
    if (int16_t failure = Failure(read.error)) return failure;
    const int32_t back = (read.value == 1 && byte == kCtrlZ) ? -1 : 0;
    auto at = dos.Seek(f.handle, 2, back);
    return Failure(at.error);
  }
};

TextFiles::TextFiles(Dos& dos) : impl_(std::make_unique<Impl>(dos)) {}

TextFiles::~TextFiles() = default;

int16_t TextFiles::Open(std::string_view name, TextMode mode, int16_t& file_number) {
  name = name.substr(0, name.find('\0'));
  if (BadName(name)) return kFailBadFileName;
  Dos& dos = impl_->dos;
  DosResult<uint16_t> opened;
  if (mode == TextMode::kInput) {
    opened = dos.Open(name, 0);
  } else if (mode == TextMode::kOutput) {
    opened = dos.Create(name, 0);
  } else {
    opened = dos.Open(name, 2);
    if (opened.error == kDosFileNotFound) opened = dos.Create(name, 0);
  }
  if (opened.error == kDosAccessDenied) return impl_->DeniedFailure(opened.error, name);
  if (int16_t failure = impl_->Failure(opened.error)) {
    if (opened.ok()) (void)dos.Close(opened.value);
    return failure;
  }

  size_t slot = 0;
  while (slot < impl_->files.size() && impl_->files[slot].open) ++slot;
  if (slot == impl_->files.size()) impl_->files.emplace_back();
  TextFile& f = impl_->files[slot];
  f = TextFile{};
  f.open = true;
  f.handle = opened.value;
  f.mode = mode;
  f.name = std::string(name);
  if (mode == TextMode::kAppend) {
    if (int16_t failure = impl_->SeekToAppend(f)) {
      (void)dos.Close(f.handle);
      f.open = false;
      return failure;
    }
  }
  file_number = static_cast<int16_t>(slot + 1);
  return 0;
}

int16_t TextFiles::Close(int16_t file_number) {
  TextFile* f = impl_->File(file_number);
  if (f == nullptr) return kFailBadFileNumber;
  f->open = false;
  f->buffer.clear();
  return impl_->Failure(impl_->dos.Close(f->handle).error);
}

int16_t TextFiles::CloseAll() {
  int16_t first = 0;
  for (size_t i = 0; i < impl_->files.size(); ++i) {
    if (!impl_->files[i].open) continue;
    int16_t failure = Close(static_cast<int16_t>(i + 1));
    if (first == 0) first = failure;
  }
  return first;
}

int16_t TextFiles::ReadLine(int16_t file_number, std::string& line) {
  TextFile* f = nullptr;
  if (int16_t failure = impl_->FileFor(file_number, true, f)) return failure;
  int c = -1;
  if (int16_t failure = impl_->Peek(*f, c)) return failure;
  if (c < 0) return kFailPastEnd;
  line.clear();
  for (;;) {
    if (int16_t failure = impl_->Peek(*f, c)) return failure;
    if (c < 0) return 0;
    if (c == '\r' || c == '\n') return impl_->TakeLineEnd(*f, c);
    if (line.size() >= kMaxTextLine) return kFailLineTooLong;
    line.push_back(static_cast<char>(c));
    ++f->at;
  }
}

int16_t TextFiles::ReadNumber(int16_t file_number, double& value) {
  TextFile* f = nullptr;
  if (int16_t failure = impl_->FileFor(file_number, true, f)) return failure;
  int c = -1;
  for (;;) {
    if (int16_t failure = impl_->Peek(*f, c)) return failure;
    if (c < 0) return kFailPastEnd;
    if (!IsBlankOrLineEnd(static_cast<uint8_t>(c))) break;
    ++f->at;
  }
  std::string item;
  for (;;) {
    if (int16_t failure = impl_->Peek(*f, c)) return failure;
    if (c < 0 || c == ',' || IsBlankOrLineEnd(static_cast<uint8_t>(c))) break;
    if (item.size() >= kMaxTextLine) return kFailLineTooLong;
    item.push_back(static_cast<char>(c));
    ++f->at;
  }
  // The item's delimiter goes with it: the blanks after it, then a comma or a line end.
  while (c == ' ') {
    ++f->at;
    if (int16_t failure = impl_->Peek(*f, c)) return failure;
  }
  if (c == ',') {
    ++f->at;
  } else if (c == '\r' || c == '\n') {
    if (int16_t failure = impl_->TakeLineEnd(*f, c)) return failure;
  }
  value = ParseNumber(std::move(item));
  return 0;
}

int16_t TextFiles::AtEnd(int16_t file_number, bool& at_end) {
  TextFile* f = impl_->File(file_number);
  if (f == nullptr) return kFailBadFileNumber;
  if (f->mode != TextMode::kInput) {
    // A file being written is always at its end.
    at_end = true;
    return 0;
  }
  const uint32_t position = Impl::Position(*f);
  if (f->blank_until && position <= *f->blank_until) {
    at_end = f->blank_until_end;
    return 0;
  }
  for (size_t ahead = 0;; ++ahead) {
    if (ahead >= kLookAheadKept && f->at + ahead >= f->buffer.size() && !f->host_end) {
      uint32_t stop = 0;
      if (int16_t failure = impl_->BlanksToEnd(*f, at_end, stop)) return failure;
      f->blank_until = stop;
      f->blank_until_end = at_end;
      return 0;
    }
    bool available = false;
    if (int16_t failure = impl_->Need(*f, ahead, available)) return failure;
    if (!available || !IsBlankOrLineEnd(f->buffer[f->at + ahead])) {
      at_end = !available;
      f->blank_until = position + static_cast<uint32_t>(ahead);
      f->blank_until_end = at_end;
      return 0;
    }
  }
}

int16_t TextFiles::Write(int16_t file_number, std::string_view text) {
  TextFile* f = nullptr;
  if (int16_t failure = impl_->FileFor(file_number, false, f)) return failure;
  if (text.empty()) return 0;
  return impl_->WriteBytes(*f, text);
}

int16_t TextFiles::WriteLine(int16_t file_number, std::string_view text) {
  TextFile* f = nullptr;
  if (int16_t failure = impl_->FileFor(file_number, false, f)) return failure;
  std::string& line = impl_->line;
  line.assign(text);
  line += "\r\n";
  return impl_->WriteBytes(*f, line);
}

int16_t TextFiles::Delete(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  if (BadName(name)) return kFailBadFileName;
  DosStatus status = impl_->dos.Delete(name);
  if (status.error == kDosAccessDenied) return impl_->DeniedFailure(status.error, name);
  return impl_->Failure(status.error);
}

int16_t TextFiles::Rename(std::string_view from, std::string_view to) {
  from = from.substr(0, from.find('\0'));
  to = to.substr(0, to.find('\0'));
  if (BadName(from) || BadName(to)) return kFailBadFileName;
  Dos& dos = impl_->dos;
  DosStatus status = dos.Rename(from, to);
  if (status.error == kDosAccessDenied) {
    if (dos.GetAttributes(to).ok()) return kFailFileExists;
    return impl_->DeniedFailure(status.error, from);
  }
  return impl_->Failure(status.error);
}

}  // namespace qm::platform
