// What the conference walk meets that is almost always a set-up mistake or a live BBS at work
// beside it, told to the host's operator as warnings: a message path on a drive that is not
// mapped or in a directory the host does not have (once per drive or directory, with how many
// more conferences met it), and a message file that ends inside its last message. The checks
// look at the host through the machine's host facts, so they change nothing the run reads,
// writes or shows. The conference in hand is also what the failure line names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

// The walk meets conference `number`, named `name`, whose message file has the DOS name
// `message_file`: it is the conference in hand until the next one or ConferencesDone.
void ConferenceMet(int32_t number, std::string_view name, std::string_view message_file);
void ConferencesDone();
// The scan of the message file of the conference in hand has ended; by its own header the
// last block it met ends at `declared_end` (`message_number` 0 when the block is not known as
// a message). A host file that ends before that is warned of.
void MessageFileWalked(int64_t declared_end, int32_t message_number);
// The conference in hand as the host's lines name it, UTF-8: `conference 5 "General"`; empty
// when there is none.
std::string ConferenceInHand();

void ResetConferenceCheckState();

}  // namespace qm
