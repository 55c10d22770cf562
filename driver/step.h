// One step of a user's dialogue, as the host starts the program for it: from
// the host's command line to the menu dispatcher.
#pragma once

namespace torvel {

// Sets up the run in its fixed order and hands the typed line to the menu
// dispatcher. Never returns: every path ends the run with an exit status for
// the host.
[[noreturn]] void take_step(int argc, char** argv);

}  // namespace torvel
