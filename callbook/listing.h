// The paged city and ZIP listings: one page of list lines per run, resumed
// from list_pos.
#pragma once

#include "callbook/datafile.h"
#include "driver/dialogue_record.h"

namespace torvel::callbook {

// Lists the matching lines from list_pos on, at most list_limit - 1 of them.
// 1 after a full page (list_pos then at the line after it); 0 when a line that
// does not match or the end of the file came first (list_pos then 0). A failed
// read ends the run.
int list_page(DataFile& data, const char* key, LineCompare compare, DialogueRecord& record);

// The first page: searches for key, and lists from its first match. 0 with
// message `not_found` when the search passes the key's place, 0 quietly when
// it runs off the end of the file; list_pos is then unchanged.
int first_page(Family family, const char* key, LineCompare compare, int16_t not_found,
               DialogueRecord& record);

}  // namespace torvel::callbook
