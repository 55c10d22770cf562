// A callbook record line: fields 0 to 14 separated by commas, no quoting.
#pragma once

#include <cstddef>

namespace torvel::present {

// Field n of line, at most max_chars characters, into dst (max_chars + 1
// bytes). A line feed ends the search for a field but is copied inside one.
void read_field(char* dst, const char* line, int n, size_t max_chars);

// Moves letters and digits to the front, one blank at the end for each other
// character: the key form "Q 2XY " becomes "Q2XY  ".
void compact_call_sign(char* text);

}  // namespace torvel::present
