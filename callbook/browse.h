// The name browse lists: the surnames from where a typed surname would stand,
// and the given names under a surname, one page per run. list_pos carries the
// start of the next page's first line from run to run. Each page opens, reads
// and closes callbkn.dat within the call; a file that cannot be opened or read
// ends the run inside the call.
#pragma once

#include "run/dialogue_record.h"
#include "callbook/format.h"
#include "callbook/page.h"

namespace torvel::callbook {

// Browse lists of at most list_limit - 1 names a page. A list_pos that starts
// no line ends the surname list (its key is not kept) and starts the
// given-name list again at the surname's first line. The given-name list gives
// surname gone, printing nothing, when list_pos is no line of the surname and
// the callbook no longer holds it.
Page surname_list_page(const Book& book, DialogueRecord& record, int list_limit);
Page given_name_list_page(const Book& book, DialogueRecord& record, int list_limit);

}  // namespace torvel::callbook
