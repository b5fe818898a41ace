// The program's statements on its own text files, and its number conversions. A failure never
// returns: it enters the failure trap with its failure number.
#pragma once

#include <cstdint>

#include "platform/dos/text_file.h"
#include "runtime/run_state.h"

namespace qm {

int16_t OpenTextFile(const Text& name, platform::TextMode mode);
Text ReadTextLine(int16_t file);
double ReadTextNumber(int16_t file);
bool TextAtEnd(int16_t file);
void WriteTextLine(int16_t file, const Text& line);
void CloseTextFile(int16_t file);
// Closes every open text file ("close all files").
void CloseAllFiles();
void DeleteTextFile(const Text& name);
void RenameTextFile(const Text& from, const Text& to);

// Rounds half to even into the target; a value that does not fit is overflow (failure 6).
int16_t ToInteger(double value);
int32_t ToLong(double value);

}  // namespace qm
