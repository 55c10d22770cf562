// The host's user file INF.SYS: 360-byte records, no header. Torvel reads
// three items of the record the host names on the command line:
//
//   offset size  item
//      0    7    text for macro $U, NUL-terminated (at most 6 characters)
//     93    1    language number, signed 8-bit
//    139   13    the user's first name, for macro $I, NUL-terminated (at most
//                 12 characters)
#pragma once

#include <cstddef>

#include "base/path.h"

namespace torvel {

inline constexpr const char* kUserFileName = "INF.SYS";
inline constexpr size_t kUserRecordSize = 360;
inline constexpr size_t kUserCallOffset = 0;
inline constexpr size_t kUserLanguageOffset = 93;
inline constexpr size_t kUserFirstNameOffset = 139;

// host_dir + INF.SYS, into path.
void compose_user_file_path(char (&path)[kPathField]);

// kNoRecord: the file holds no whole record of that number (the texts are
// then empty, the language unchanged). kCannotOpen fills nothing; the run
// tells it once the catalogue is open.
enum class UserRecordRead { kRead, kNoRecord, kCannotOpen };

// Reads record `record_number` (decimal text) of the user file into
// user_call, user_first_name and user_language.
[[nodiscard]] UserRecordRead read_user_record(const char* record_number);

}  // namespace torvel
