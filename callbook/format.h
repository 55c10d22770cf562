// The callbook's files: names, layouts and key orders. The reader and the
// builder (tools/torvel-mkbook) both take them from here.
//
// Four families, each a sorted text data file and a sparse index over it.
// Index, current layout: a 48-byte text header
//     offset 16, 8 bytes: block size B (decimal text)
//     offset 24, 8 bytes: entry count N (decimal text)
//     offset 32, 16 bytes: entry size S (decimal text)
//   then N entries of S bytes from offset 48.
// Index, OLD layout: a 22-byte binary header, little-endian
//     offset 14: B unsigned 16-bit; offset 18: N signed 16-bit;
//     offset 20: S signed 16-bit
//   then the entries from offset 22; data lines end in CR LF.
// Entry i holds the key of the first line that begins after byte i * B.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record/record.h"

namespace torvel::callbook {

using record::Family;

struct FamilyFiles {
  const char* index_name;
  const char* data_name;
  int max_entry_size;  // the largest S the family's entry buffer holds
};

const FamilyFiles& family_files(Family family);

// What the callbook readers take from the run: where the files lie and in
// which layout, and where the white pages of the records they show lie.
struct Book {
  const char* dir = "";       // prefix of every callbook file path
  bool old_layout = false;    // binary index headers; data lines end in CR LF
  const char* host_dir = "";  // the white pages lie in host_dir + "\wp"
};

inline constexpr size_t kTextHeaderSize = 48;
inline constexpr size_t kOldHeaderSize = 22;
// Slots of the text header's decimal numbers.
inline constexpr size_t kBlockSlot = 16;
inline constexpr size_t kCountSlot = 24;
inline constexpr size_t kSizeSlot = 32;
// Fields of the OLD binary header.
inline constexpr size_t kOldBlockOffset = 14;
inline constexpr size_t kOldCountOffset = 18;
inline constexpr size_t kOldSizeOffset = 20;
inline constexpr size_t kMaxLineChars = 511;  // besides CR and LF
inline constexpr size_t kLineBufferSize = 513;

// CallKey: six positions (prefix letter, second prefix letter or blank, digit,
// suffix of one to three letters padded with blanks), NUL-terminated.
inline constexpr size_t kCallKeySize = 7;

// False when the text is no call sign of the accepted shapes; key then holds
// nothing usable.
[[nodiscard]] bool make_call_key(const char* text, char (&key)[kCallKeySize]);

// Call-sign order over six characters: each text rearranged into the order of
// its positions 3, 4, 5, 2, 0, 1 (suffix, digit, prefix), then compared as
// unsigned bytes up to the first difference or a NUL in both. A text shorter
// than six characters reads as NULs past its end.
int compare_call_signs(const char* a, const char* b);

// The order each family's data file is sorted in, on whole record lines (each
// a CallbookRecord with or without its LF). The reader searches by exactly
// this order, so the builder must sort by it: the call family by
// compare_call_signs on the first 6 characters, the others by the family's
// key fields (record::family_key), each read at its width and compared as
// text.
int compare_record_lines(Family family, const char* a, const char* b);

// The index entry for the data line that begins after byte i * B: the key text
// of that line in the family's entry form, written into entry_size bytes and
// zero-filled behind the text. The call family's entry is the first 6
// characters of the line (its CallKey); the others run the family's entry
// fields together, each at its width (record::family_key), cut to entry_size
// characters (a name entry has no terminator when it fills the entry; the
// reader needs the state entry's NUL, so its entry_size is at least 41).
// entry_size must not exceed the family's max_entry_size.
void make_index_entry(Family family, const char* line, char* entry, size_t entry_size);

}  // namespace torvel::callbook
