// The sparse index of a callbook family, and the bisection over its entries
// that gives the data-file block from which a search starts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/path.h"
#include "callbook/format.h"

namespace torvel::callbook {

// The header of the index just searched, in the current layout's 48-byte text
// form (an OLD-layout binary header is converted into it on reading). Only the
// three numbers are used.
struct IndexHeader {
  char text[kTextHeaderSize + 1] = {};  // one more for a terminator past slot 32

  int32_t block_size() const;   // B, from offset 16
  int16_t entry_count() const;  // N, from offset 24
  int16_t entry_size() const;   // S, from offset 32

  // Whether the search can use these numbers: B > 0, 0 <= N <= 32767,
  // 0 < S <= the family's largest entry size.
  bool usable(Family family) const;
};

// Fills the header from the first bytes of an index file (`size` of them; a
// shorter file leaves the rest zero) in the current or OLD layout.
void decode_index_header(const uint8_t* bytes, size_t size, bool old_layout, IndexHeader& header);

// The key against entry (entry_size bytes, no NUL needed) in the family's
// index order: negative when the key comes first.
int compare_index_entry(Family family, const char* key, const char* entry, size_t entry_size);

// The probe order of the search. probe(mid) compares the key with entry mid
// (negative: the key comes first). With equal_ends, an equal entry ends the
// search there; otherwise it counts as after the key. Gives the entry number
// whose block the data-file search starts from. Before each probe,
// remaining(first, last) names the entries that this and every later probe
// lie in.
template <typename Probe, typename Remaining>
int16_t bisect_entries(int16_t count, bool equal_ends, Probe&& probe, Remaining&& remaining) {
  int16_t lo = 0;
  int16_t hi = count;
  int16_t mid = static_cast<int16_t>((hi - lo) / 2);
  for (;;) {
    remaining(static_cast<int16_t>(lo == 0 ? 0 : lo + 1), static_cast<int16_t>(hi - 1));
    int c = probe(mid);
    if (c == 0 && equal_ends) return mid;
    if (c <= 0) {
      hi = mid;
    } else {
      lo = mid;
    }
    if (hi - lo <= 1) return lo;
    mid = static_cast<int16_t>(lo + (hi - lo) / 2);
  }
}

template <typename Probe>
int16_t bisect_entries(int16_t count, bool equal_ends, Probe&& probe) {
  return bisect_entries(count, equal_ends, probe, [](int16_t, int16_t) {});
}

// Searches the book's index of the family for key: the byte position in the data file
// (a multiple of B) from which the data-file search starts, and the header in
// `header`. Ends the run when the index cannot be opened, is unusable, or an
// entry cannot be read.
int32_t index_search(const Book& book, Family family, const char* key, IndexHeader& header);

// The book's directory followed by name, into path. False when it does not
// fit (path then holds as much as fits).
template <size_t N>
[[nodiscard]] bool compose_callbook_path(const Book& book, char (&path)[N], const char* name) {
  return compose_path(path, book.dir, name);
}

}  // namespace torvel::callbook
