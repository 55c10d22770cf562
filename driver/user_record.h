// The host's user file INF.SYS: 360-byte records, no header. Torvel reads
// three items of the record the host names on the command line:
//
//   offset size  item
//      0    7    text for macro $U, NUL-terminated (at most 6 characters)
//     93    1    language number, signed 8-bit
//    139   13    text for macro $I, NUL-terminated (at most 12 characters)
#pragma once

#include <cstddef>

namespace torvel {

inline constexpr const char* kUserFileName = "INF.SYS";
inline constexpr size_t kUserRecordSize = 360;
inline constexpr size_t kUserCallOffset = 0;
inline constexpr size_t kUserLanguageOffset = 93;
inline constexpr size_t kUserText139Offset = 139;

// Reads record `record_number` (decimal text) of host_dir + INF.SYS into
// user_call, user_text139 and user_language. Returns 1 when a whole record was
// read, 0 otherwise (texts empty, language unchanged). With `quiet`, a file
// that cannot be opened returns -1; otherwise it is the fatal open failure.
int read_user_record(const char* record_number, bool quiet = false);

}  // namespace torvel
