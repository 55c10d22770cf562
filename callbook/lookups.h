// The callbook questions the menu dialogue asks.
#pragma once

#include <cstdint>

#include "base/dialogue_record.h"
#include "callbook/browse.h"
#include "callbook/call_lookup.h"
#include "callbook/format.h"
#include "callbook/name_lookup.h"
#include "callbook/page.h"

namespace torvel::callbook {

// City and ZIP listings of at most list_limit - 1 stations a page. A next page
// from a list_pos that starts no line is the first page again.
Page state_first_page(const Options& book, DialogueRecord& record, int list_limit);
Page state_next_page(const Options& book, DialogueRecord& record, int list_limit);
Page zip_first_page(const Options& book, DialogueRecord& record, int list_limit);
Page zip_next_page(const Options& book, DialogueRecord& record, int list_limit);

}  // namespace torvel::callbook
