// The dialogue store: the user's dialogue file at the run's dialogue_path,
// loaded at the start of a run and saved at its end.
#pragma once

#include "run/dialogue_record.h"

namespace torvel {

// The store at the run's dialogue_path. Each ends the run with the fatal open
// failure when the file cannot be written or read; a symbolic link or anything
// but a regular file in its place counts as such, so the store writes nothing
// outside the dialogue directory.
// The file load_dialogue opened stays open for the save of the same run, which
// writes through it; a run that ended before its save leaves it open, so a
// run begins with forget_loaded_dialogue(). A save for another path saves by name.
// A file of any size but the record's is no place of this program's:
// load_dialogue then tells the user (message kPlaceLost), logs the file and
// its size for the sysop, saves a fresh record, prints the main menu's prompt
// and ends the run with status 1.
// A record saved by a run whose sequence number is neither this run's nor
// the one before was saved by another session of the same call (a host may
// pass nothing else to tell two sessions apart): the latest start holds the place,
// so load_dialogue tells this session (message kStartedElsewhere), leaves the
// file as it is and ends the run with status 0.
// save_dialogue marks the record with the run's sequence number (saved_by).
void load_dialogue(DialogueRecord& into);
void save_dialogue(const DialogueRecord& record);
void forget_loaded_dialogue();

}  // namespace torvel
