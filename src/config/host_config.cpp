#include "config/host_config.h"

namespace qm {

int16_t BbsMajorVersion = 0;
Text BbsHomeDirectory;
int32_t MaxConferenceNumber = 0;
int32_t MaxFileAreas = 0;

void ResetHostConfigurationState() {
  BbsMajorVersion = 0;
  BbsHomeDirectory.clear();
  MaxConferenceNumber = 0;
  MaxFileAreas = 0;
}

}  // namespace qm
