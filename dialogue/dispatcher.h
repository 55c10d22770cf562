// The menu dialogue: one typed line, one step of the conversation.
#pragma once

#include "run/dialogue_record.h"

namespace torvel::dialogue {

// Upper-cases the line in place and acts on it in the record's menu state.
// Ends the run on every path: a prompt (status 1) or the end of the dialogue.
[[noreturn]] void dispatch(DialogueRecord& record, char* line);

}  // namespace torvel::dialogue
