// The step of the surname list from one surname to the next.
#pragma once

#include <cstdint>

#include "callbook/datafile.h"

namespace torvel::callbook {

// With the name file positioned at the start of a line: the start of the first
// later line whose surname differs, or -1 when the file ends first. Crosses a
// long surname with probes 100000, 10000 and 1000 bytes ahead before it reads
// line by line. A failed read ends the run (cannot read, failure end).
int32_t next_surname(DataFile& data, LineBuffer& line);

}  // namespace torvel::callbook
