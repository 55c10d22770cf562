// The run flow: from the host's command line to the menu dispatcher.
#pragma once

#include "driver/dialogue_record.h"

namespace torvel {

// Takes the saved record and the joined input line (upper-cased in place) and
// ends the run itself on every path.
using Dispatcher = void (*)(DialogueRecord& record, char* line);

// "TORVEL.EXE Version 0.04" and a line feed: the usage output and the main
// menu's help begin with it.
void print_banner_line();

// Sets up the run in its fixed order and hands the typed line to `dispatch`.
// Never returns: every path ends the run with an exit status for the host.
[[noreturn]] void run(int argc, char** argv, Dispatcher dispatch);

}  // namespace torvel
