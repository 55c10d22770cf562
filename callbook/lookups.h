// The four callbook questions, as the menu dialogue asks them. Each opens,
// reads and closes its callbook files within the call, prints what it finds,
// and returns only what the dialogue needs to choose the next menu state.
// Files that cannot be opened or read end the run inside the call.
#pragma once

#include <cstdint>

#include "driver/dialogue_record.h"

namespace torvel::callbook {

// The record of a typed call sign in full (following forwarding records), or
// message 30 (after the end of the file too), or nothing when a line on the
// way cannot be read. Text
// that is no call sign, and a forwarding chain that comes back to a call sign
// it followed (or runs past 16 hops), also give message 30.
void call_sign_lookup(const char* text);

// Start of the first line of record.surname in callbkn.dat, or 0. Sets list_pos.
int32_t surname_search(DialogueRecord& record);
// 1 when the surname and given name are found (found_pos moves to that line).
// Both steps below trust found_pos only while it starts a line of the saved
// name; otherwise they find the name again from the saved keys.
int given_name_search(DialogueRecord& record);
// Shows the records with the typed initial, or message 35 and the fallback list.
int initial_search(DialogueRecord& record);

// Browse lists: 1 when a full page was shown and more may follow, 0 at the end.
// A list_pos that starts no line ends the surname list (its key is not kept)
// and starts the given-name list again at the surname's first line.
int surname_list_page(DialogueRecord& record);
int given_name_list_page(DialogueRecord& record);

// City and ZIP listings: 1 after a full page, 0 when the listing has ended. A
// next page from a list_pos that starts no line is the first page again.
int state_first_page(DialogueRecord& record);
int state_next_page(DialogueRecord& record);
int zip_first_page(DialogueRecord& record);
int zip_next_page(DialogueRecord& record);

}  // namespace torvel::callbook
