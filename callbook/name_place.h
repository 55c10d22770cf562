// Where a name stands in callbkn.dat: the surname search's place for a typed
// surname, and the place of the saved name for the steps that go on from
// found_pos in a later run (the given-name step, the initial step and the
// given-name list).
#pragma once

#include <cstdint>

#include "base/dialogue_record.h"
#include "callbook/datafile.h"

namespace torvel::callbook {

// Where a surname stands, searched through the index with index_key: found
// (line_pos is its first line), not found (line_pos is the first line after
// its place; before, the one read before it, is where the browse list starts,
// one surname earlier), or ended (a line could not be read). The end of the
// file is the place of a surname after every line.
ScanHit find_surname(DataFile& data, const char* index_key, const char* surname,
                     LineBuffer& line);

// Whether pos starts a line whose surname (and, when `given` is set, given
// name) are the saved ones.
bool starts_name_line(DataFile& data, int32_t pos, const DialogueRecord& record, bool given,
                      LineBuffer& line);

// found_pos when it still starts a line of the saved surname. Otherwise (a
// damaged dialogue file, or a callbook rebuilt since the surname step) the
// surname's first line is found again through the index, as the surname step
// found it. kFound with the position in `from`; kNotFound when the callbook
// no longer holds the surname; kEnded when a line on the way cannot be read.
ScanResult surname_start(DataFile& data, const DialogueRecord& record, LineBuffer& line,
                         int32_t& from);

}  // namespace torvel::callbook
