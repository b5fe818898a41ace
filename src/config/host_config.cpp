#include "config/host_config.h"

#include "dos_services/dir_search.h"
#include "dos_services/file_services.h"
#include "dos_services/record_buffer.h"
#include "platform/base/run_resets.h"
#include "platform/base/text.h"
#include "platform/dos/environment.h"
#include "platform/dos/machine.h"
#include "runtime/fatal_paths.h"

namespace qm {

int16_t BbsMajorVersion = 0;
Text BbsHomeDirectory;
int32_t MaxConferenceNumber = 0;
int32_t MaxFileAreas = 0;

namespace {

const Text kMakewildName = "MAKEWILD.DAT";

// The part of MAKEWILD.DAT that is read (positions are byte offset + 1):
//   position    1  length byte of the version text (1 to 5)
//   position    2  version text
//   position  802  version 3: maximum file areas, unsigned 16-bit
//   position  804  version 3: maximum conference number, unsigned 16-bit
//   position 1106  version 4: maximum file areas, unsigned 16-bit
//   position 1108  version 4: maximum conference number, unsigned 16-bit
constexpr uint16_t kMakewildBytes = 1280;
constexpr uint16_t kVersionPosition = 1;
constexpr uint16_t kVersionMaximum = 5;
constexpr uint16_t kV3FileAreasPosition = 802;
constexpr uint16_t kV3ConferencesPosition = 804;
constexpr uint16_t kV4FileAreasPosition = 1106;
constexpr uint16_t kV4ConferencesPosition = 1108;
// Version 4 counts stop short of 32,767: the walk's 16-bit counter must be able to pass the
// last conference.
constexpr int32_t kV4CountLimit = 32760;
constexpr int32_t kV3CountLimit = 1000;

// Every text handed to the search services is this long, blank, so that an untouched text
// tells that nothing was written.
constexpr size_t kSearchTextBytes = 67;

}  // namespace

Text LocateInDosPath(const Text& file_name) {
  int16_t op = kOpCurrentDirectory;
  int16_t drive = 0;
  Text directory(kSearchTextBytes, ' ');
  DirOp(op, drive, directory, ecode);
  if (MatchCount(file_name) == 0) {
    Text name = file_name + '\0';
    int16_t attribute = 0;
    directory.assign(kSearchTextBytes, ' ');
    FindOnPath(name, attribute, directory, ecode);
  }
  if (directory == Text(kSearchTextBytes, ' ')) return kLocateNotFound;
  directory = UpperCase(directory.substr(0, directory.find('\0')));
  // A current directory comes without drive and leading "\", a PATH entry as written; both are
  // made absolute on the current drive unless they name a drive and its root already. The root
  // of a drive and an entry such as \WC thus give a doubled backslash, which DOS resolves as one.
  if (directory.size() < 3 || directory.compare(1, 2, ":\\") != 0) {
    char letter = static_cast<char>(64 + (drive & 0xFF));
    directory = Text(1, letter) + ":\\" + directory;
  }
  directory += '\\';
  if (MatchCount(directory + file_name) == 0) return kLocateNotFound;
  return directory;
}

void ReadHostConfiguration() {
  Text home = platform::EnvironmentBlock(platform::Pc().memory, platform::Pc().dos.CurrentPsp())
                  .Value("WCHOME");
  bool found = false;
  if (!home.empty()) {
    // Used exactly as set: no trimming, no upper-casing, no drive put in front.
    if (home.back() != '\\') home += '\\';
    if (MatchCount(home + kMakewildName) != 0) {
      BbsHomeDirectory = home;
      found = true;
    }
  }
  if (!found) {
    ErrorMessage = "Unable to locate " + kMakewildName + " in the DOS path.";
    BbsHomeDirectory = LocateInDosPath(kMakewildName);
    if (BbsHomeDirectory == kLocateNotFound) ReportFatal();
  }

  // A failing service is reported by its status alone.
  ErrorMessage.clear();
  FillRecordBuffer(kMakewildBytes);
  int16_t op = kOpOpenRead;
  Text name = BbsHomeDirectory + kMakewildName + '\0';
  int16_t mode = static_cast<int16_t>(ShareMode + 0);
  int16_t attribute = 0;
  int16_t handle = 0;
  FileOpenClose(op, name, mode, attribute, handle, ecode);
  if (ecode > 0) ReportServiceFailure();
  // The file has just been opened, so a transfer at position 0 starts at its first byte. Of a
  // shorter file only the start of the buffer is filled; the rest stays blank.
  int32_t position = 0;
  int16_t segment = kProgramDataSegment;
  int16_t offset = static_cast<int16_t>(kRecordBufferOffset);
  int16_t count = static_cast<int16_t>(kMakewildBytes);
  op = kOpRead;
  FileReadWrite(handle, op, position, segment, offset, count, ecode);
  if (ecode > 0) ReportServiceFailure();
  CloseHandle(handle, ecode);
  if (ecode > 0) ReportServiceFailure();

  Text version = ReadTextField(kVersionPosition, kVersionMaximum);
  uint16_t file_areas_position = 0;
  uint16_t conferences_position = 0;
  int32_t limit = 0;
  if (!version.empty() && version[0] == '4') {
    BbsMajorVersion = 4;
    file_areas_position = kV4FileAreasPosition;
    conferences_position = kV4ConferencesPosition;
    limit = kV4CountLimit;
  } else if (version.find("3.") != Text::npos) {
    BbsMajorVersion = 3;
    file_areas_position = kV3FileAreasPosition;
    conferences_position = kV3ConferencesPosition;
    limit = kV3CountLimit;
  } else {
    ErrorMessage = "Unsupported MAKEWILD version: " + version;
    ReportFatal();
  }

  MaxFileAreas = ReadWordField(file_areas_position);
  MaxConferenceNumber = ReadWordField(conferences_position);
  if (MaxFileAreas > limit) MaxFileAreas = 0;
  if (MaxConferenceNumber > limit) MaxConferenceNumber = 0;
  if (MaxConferenceNumber == 0) {
    ErrorMessage = "Unable to determine maximum conference number.";
    ReportFatal();
  }
  if (MaxFileAreas == 0) {
    ErrorMessage = "Unable to determine maximum file areas number.";
    ReportFatal();
  }
  ErrorMessage.clear();
}

void ResetHostConfigurationState() {
  BbsMajorVersion = 0;
  BbsHomeDirectory.clear();
  MaxConferenceNumber = 0;
  MaxFileAreas = 0;
}

namespace {

// The next run starts from these values too.
const platform::RunReset reset_at_run_start(&ResetHostConfigurationState);

}  // namespace

}  // namespace qm
