// The name lookup: surname, given name and middle initial, asked one per run.
// Each step opens, reads and closes callbkn.dat within the call, prints what
// it finds, and returns only what the dialogue needs to choose the next menu
// state. Files that cannot be opened or read end the run inside the call.
#pragma once

#include <cstdint>

#include "run/dialogue_record.h"
#include "callbook/format.h"

namespace torvel::callbook {

// Whether a step found what it was asked for. Not found has printed its
// message, or nothing when a line on the way could not be read. Surname gone
// (the steps after the surname step only): the callbook, replaced since that
// step, no longer holds the saved surname; nothing is printed, and the
// dialogue answers as a surname search for it would.
enum class Lookup { kFound, kNotFound, kSurnameGone };

// Start of the first line of record.surname in callbkn.dat, or 0. Sets list_pos.
int32_t surname_search(const Book& book, DialogueRecord& record);
// Found when the surname and given name are (found_pos moves to that line).
// Both steps below trust found_pos only while it starts a line of the saved
// name; otherwise they find the name again from the saved keys, and give
// surname gone when the callbook no longer holds the surname.
Lookup given_name_search(const Book& book, DialogueRecord& record);
// Shows the records with the typed initial (each with its white-pages line),
// or the nothing-matches message and the fallback list.
Lookup initial_search(const Book& book, DialogueRecord& record);

}  // namespace torvel::callbook
