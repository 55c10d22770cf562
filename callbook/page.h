// What a page of a paged list tells the dialogue: whether to offer a next page.
#pragma once

namespace torvel::callbook {

// Whether a page was full, so that more may follow. None (a listing's search
// only): nothing matched, so the page is the last and listed nothing. Surname
// gone (the given-name list only): the callbook, replaced since the surname
// step, no longer holds the saved surname; nothing is printed, and the
// dialogue answers as a surname search for it would.
enum class Page { kMore, kLast, kNone, kSurnameGone };

}  // namespace torvel::callbook
