// Where the saved surname's lines begin in callbkn.dat, for the steps that go
// on from found_pos in a later run: the given-name step, the initial step and
// the given-name list.
#pragma once

#include <cstdint>

#include "callbook/datafile.h"
#include "base/dialogue_record.h"

namespace torvel::callbook {

// found_pos when it still starts a line of the saved surname. Otherwise (a
// damaged dialogue file, or a callbook rebuilt since the surname step) the
// surname's first line is found again through the index, as the surname step
// found it. kFound with the position in `from`; kNotFound when the callbook
// no longer holds the surname; kEnded when a line on the way cannot be read.
ScanResult surname_start(DataFile& data, const DialogueRecord& record, LineBuffer& line,
                         int32_t& from);

}  // namespace torvel::callbook
