// The paged listings of the stations of one place: the city listing (state
// code and city, from callbks.dat) and the ZIP listing (callbkz.dat). One page
// of list lines per run, resumed from list_pos. Each page opens, reads and
// closes the family's files within the call; a file that cannot be opened or
// read ends the run inside the call.
#pragma once

#include "run/dialogue_record.h"
#include "callbook/format.h"
#include "callbook/page.h"

namespace torvel::callbook {

// The first page searches for the saved key (the city listing's state_key: the
// two-character state code followed by the typed city; the ZIP listing's
// zip_code) and lists from its first match. None, with the nothing-matches
// message, when the search passes the key's place or the end of the file,
// quietly when a line cannot be read; list_pos is then unchanged.
Page state_first_page(const Book& book, DialogueRecord& record, int list_limit);
Page zip_first_page(const Book& book, DialogueRecord& record, int list_limit);

// The next page: the matching lines from list_pos on, at most list_limit - 1
// of them. More after a full page (list_pos then at the line after it); the
// last when a line that does not match or the end of the file came first
// (list_pos then 0). A list_pos that starts no line of the file (a damaged
// dialogue file, or a callbook rebuilt since the last page) cannot be gone on
// from: the listing starts again with its first page. A failed read ends the
// run.
Page state_next_page(const Book& book, DialogueRecord& record, int list_limit);
Page zip_next_page(const Book& book, DialogueRecord& record, int list_limit);

}  // namespace torvel::callbook
