// The white-pages directory: one text per call sign, in host_dir + "\wp".
//
// MOLK_WP.NDX: 11-byte entries sorted by call sign, no header
//     bytes 0-6  call sign, NUL-terminated
//     bytes 7-10 record number, signed 32-bit little-endian
// MOLK_WP.DAT: 194-byte records, no header
//     bytes 0-31   call sign, NUL-terminated
//     bytes 32-193 the text, NUL-terminated
#pragma once

#include <cstddef>

namespace torvel::whitepages {

inline constexpr const char* kDirectory = "\\wp";
inline constexpr const char* kIndexName = "\\MOLK_WP.NDX";
inline constexpr const char* kDataName = "\\MOLK_WP.DAT";
// The two files' names below host_dir: kDirectory followed by each name.
inline constexpr const char* kIndexPath = "\\wp\\MOLK_WP.NDX";
inline constexpr const char* kDataPath = "\\wp\\MOLK_WP.DAT";
inline constexpr size_t kEntrySize = 11;
inline constexpr size_t kEntryCallSize = 7;
inline constexpr size_t kEntryRecordOffset = 7;
inline constexpr size_t kRecordSize = 194;
inline constexpr size_t kRecordCallSize = 32;
inline constexpr size_t kRecordTextOffset = 32;

// Prints the white-pages label and the station's text from the directory in
// host_dir, or the no-white-pages message (and nothing else) when the station
// is not listed or the files let the lookup down; a host_dir too long to
// compose the paths in kPathField counts as a missing directory. Rewrites
// call in place with its normal form: leading blanks skipped, then the run of
// letters and digits.
void lookup(const char* host_dir, char* call);

}  // namespace torvel::whitepages
