// Byte searches over buffered file bytes, eight bytes at a time: on the short
// lines of Torvel's files they cost a fraction of a memchr call's set-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace torvel::platform {

// Whether a byte of `word` equals c: that byte is zero in word ^ (c x ones),
// and (x - ones) & ~x & highs is non-zero when a byte of x is zero.
inline bool word_has(uint64_t word, unsigned char c) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  const uint64_t x = word ^ (kOnes * c);
  return ((x - kOnes) & ~x & kHighs) != 0;
}

// How many of the n bytes at p come before the first byte equal to c (n when
// there is none).
inline size_t span_until(const unsigned char* p, size_t n, unsigned char c) {
  size_t i = 0;
  for (uint64_t word; i + 8 <= n; i += 8) {
    memcpy(&word, p + i, sizeof word);
    if (word_has(word, c)) break;
  }
  while (i < n && p[i] != c) ++i;
  return i;
}

// The same for the first byte equal to any of a, b and c.
inline size_t span_until(const unsigned char* p, size_t n, unsigned char a, unsigned char b,
                         unsigned char c) {
  size_t i = 0;
  for (uint64_t word; i + 8 <= n; i += 8) {
    memcpy(&word, p + i, sizeof word);
    if (word_has(word, a) || word_has(word, b) || word_has(word, c)) break;
  }
  while (i < n && p[i] != a && p[i] != b && p[i] != c) ++i;
  return i;
}

}  // namespace torvel::platform
