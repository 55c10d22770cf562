// The paged city and ZIP listings: one page of list lines per run, resumed
// from list_pos.
#pragma once

#include "base/dialogue_record.h"
#include "base/messages.h"
#include "callbook/datafile.h"
#include "callbook/lookups.h"

namespace torvel::callbook {

// What a listing searches with: its family, key, line comparison and the
// message for a key that no line holds.
struct Listing {
  Family family;
  const char* key;
  LineCompare compare;
  Message not_found;
};

// The first page: searches for the key, and lists from its first match. The
// last page with the not-found message when the search passes the key's place
// or the end of the file, quietly when a line cannot be read; list_pos is then
// unchanged.
Page first_page(const Options& book, const Listing& listing, DialogueRecord& record,
                int list_limit);

// The next page: the matching lines from list_pos on, at most list_limit - 1
// of them. More after a full page (list_pos then at the line after it); the
// last when a line that does not match or the end of the file came first
// (list_pos then 0). A list_pos that starts no line of the file (a damaged
// dialogue file, or a callbook rebuilt since the last page) cannot be gone on
// from: the listing starts again with its first page. A failed read ends the
// run.
Page next_page(const Options& book, const Listing& listing, DialogueRecord& record,
               int list_limit);

}  // namespace torvel::callbook
