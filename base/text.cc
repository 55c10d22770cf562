/*
 * Converts decimal text, and copies or appends strings within the size of their destination.
 */
#include "base/text.h"

#include <cstring>

namespace torvel {

int64_t read_decimal(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  constexpr int64_t kMax = INT64_MAX;
  int64_t value = 0;
  for (; is_ascii_digit(static_cast<unsigned char>(*p)); ++p) {
    int digit = *p - '0';
    // Tested before multiplying, so nothing overflows: 922337203685477580 still takes a 7, giving
    // kMax exactly, but an 8 saturates.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return negative ? -value : value;
}

void copy_text(char* dst, size_t dst_size, const char* src, size_t max_chars) {
  if (dst_size == 0) return;
  size_t limit = dst_size - 1 < max_chars ? dst_size - 1 : max_chars;
  const size_t n = strnlen(src, limit);
  // memmove, so src may overlap dst.
  memmove(dst, src, n);
  dst[n] = '\0';
}

void append_text(char* dst, size_t dst_size, const char* src) {
  size_t used = strnlen(dst, dst_size);
  // A dst without a NUL in its dst_size bytes stays unchanged.
  if (used < dst_size) copy_text(dst + used, dst_size - used, src);
}

}  // namespace torvel
