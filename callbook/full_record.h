// A record shown in full, as the call-sign and initial lookups show it.
#pragma once

#include "callbook/format.h"

namespace torvel::callbook {

// The full display of the record line, closed by the station's white-pages
// line from the book's host_dir.
void show_full_record(const Book& book, const char* line);

}  // namespace torvel::callbook
