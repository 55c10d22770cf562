// The call-sign lookup: a typed call sign's record in full, following
// forwarding records to the station's new call sign. It opens, reads and
// closes the call family's files within the call and prints what it finds;
// files that cannot be opened or read end the run inside the call.
#pragma once

#include "callbook/format.h"

namespace torvel::callbook {

// The record of a typed call sign in full (following forwarding records) and
// its white-pages line; or the not-in-callbook message (after the end of the
// file too); or nothing when a line on the way cannot be read. Text that is
// no call sign, and a forwarding chain that comes back to a call sign it
// followed (or runs past 16 hops), also give the not-in-callbook message.
// Whether a record was shown.
bool call_sign_lookup(const Options& book, const char* text);

}  // namespace torvel::callbook
