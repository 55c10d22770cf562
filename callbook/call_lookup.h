// The call-sign lookup: a typed call sign's record in full, following
// forwarding records to the station's new call sign. It opens, reads and
// closes the call family's files within the call and prints what it finds
// (or, for the APRS answers, gives it as a value); files that cannot be
// opened or read end the run inside the call.
#pragma once

#include "callbook/datafile.h"
#include "callbook/format.h"

namespace torvel::callbook {

// The record of a typed call sign in full (following forwarding records) and
// its white-pages line; or the not-in-callbook message (after the end of the
// file too); or nothing when a line on the way cannot be read. Text that is
// no call sign, and a forwarding chain that comes back to a call sign it
// followed (or runs past 16 hops), also give the not-in-callbook message.
// Whether a record was shown.
bool call_sign_lookup(const Book& book, const char* text);

// What the search for a call sign found, for a caller that words the answer
// itself (the APRS service): the same search, the same forwarding and the
// same ends as call_sign_lookup, and nothing printed.
struct CallFound {
  // kFound: line holds the station's record; kNotFound: where the lookup
  // above says not in the callbook; kEnded: where it prints nothing.
  ScanResult result = ScanResult::kEnded;
  int hops = 0;  // forwarding records followed
  // The call sign searched for last: the text after the last forwarding
  // record's comma as the record wrote it, or empty with no hop.
  char forwarded_to[kCallKeySize] = {};
};

// Told of each forwarding record, before its new call sign is searched for.
using ForwardSeen = void (*)(void* context);

CallFound find_call_record(const Book& book, const char* text, LineBuffer& line,
                           ForwardSeen on_forward = nullptr, void* context = nullptr);

}  // namespace torvel::callbook
