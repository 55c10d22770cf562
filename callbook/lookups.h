// The four callbook questions, as the menu dialogue asks them. Each opens,
// reads and closes its callbook files within the call, prints what it finds,
// and returns only what the dialogue needs to choose the next menu state.
// Files that cannot be opened or read end the run inside the call.
#pragma once

#include <cstdint>

#include "base/dialogue_record.h"
#include "callbook/format.h"

namespace torvel::callbook {

// Whether a lookup found what it was asked for. Not found has printed its
// message, or nothing when a line on the way could not be read. Surname gone
// (the name steps after the surname step only): the callbook, replaced since
// that step, no longer holds the saved surname; nothing is printed, and the
// dialogue answers as a surname search for it would.
enum class Lookup { kFound, kNotFound, kSurnameGone };

// Whether a listing page was full, so that more may follow. Surname gone: as
// for Lookup, from the given-name list only.
enum class Page { kMore, kLast, kSurnameGone };

// The record of a typed call sign in full (following forwarding records) and
// its white-pages line; or the not-in-callbook message (after the end of the
// file too); or nothing when a line on the way cannot be read. Text that is
// no call sign, and a forwarding chain that comes back to a call sign it
// followed (or runs past 16 hops), also give the not-in-callbook message.
void call_sign_lookup(const Options& book, const char* text);

// Start of the first line of record.surname in callbkn.dat, or 0. Sets list_pos.
int32_t surname_search(const Options& book, DialogueRecord& record);
// Found when the surname and given name are (found_pos moves to that line).
// Both steps below trust found_pos only while it starts a line of the saved
// name; otherwise they find the name again from the saved keys, and give
// surname gone when the callbook no longer holds the surname.
Lookup given_name_search(const Options& book, DialogueRecord& record);
// Shows the records with the typed initial (each with its white-pages line),
// or the nothing-matches message and the fallback list.
Lookup initial_search(const Options& book, DialogueRecord& record);

// Browse lists of at most list_limit - 1 names a page. A list_pos that starts
// no line ends the surname list (its key is not kept) and starts the
// given-name list again at the surname's first line. The given-name list gives
// surname gone, printing nothing, when list_pos is no line of the surname and
// the callbook no longer holds it.
Page surname_list_page(const Options& book, DialogueRecord& record, int list_limit);
Page given_name_list_page(const Options& book, DialogueRecord& record, int list_limit);

// City and ZIP listings of at most list_limit - 1 stations a page. A next page
// from a list_pos that starts no line is the first page again.
Page state_first_page(const Options& book, DialogueRecord& record, int list_limit);
Page state_next_page(const Options& book, DialogueRecord& record, int list_limit);
Page zip_first_page(const Options& book, DialogueRecord& record, int list_limit);
Page zip_next_page(const Options& book, DialogueRecord& record, int list_limit);

}  // namespace torvel::callbook
