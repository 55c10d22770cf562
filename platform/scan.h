// Byte searches over buffered file bytes, sixteen or eight bytes at a time: on
// the short lines of Torvel's files they cost a fraction of a memchr call's
// set-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torvel::platform {

// Ends a text file: the text readers take nothing from it on.
inline constexpr unsigned char kCtrlZ = 0x1A;

namespace scan_detail {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Fu;
constexpr uint64_t kHighs = 0x8080808080808080u;

inline uint64_t load_word(const unsigned char* p) {
  uint64_t word;
  memcpy(&word, p, sizeof word);
  return word;
}

// The high bit set in every byte of `word` that equals c and in no other:
// the low seven bits are added without a carry into the next byte.
inline uint64_t equal_bytes(uint64_t word, unsigned char c) {
  const uint64_t x = word ^ (kOnes * c);
  return ~(((x & kLows) + kLows) | x | kLows);
}

// Whether some byte of `word` is below `bound` (at most 128). A borrow can
// mark a byte above the bound only behind one below it, so the answer holds.
inline bool has_below(uint64_t word, unsigned bound) {
  return ((word - kOnes * bound) & ~word & kHighs) != 0;
}

// The index of the first byte in memory order among those marked in `marks`
// (not zero).
inline size_t first_marked(uint64_t marks) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return static_cast<size_t>(__builtin_clzll(marks)) / 8;
#else
  return static_cast<size_t>(__builtin_ctzll(marks)) / 8;
#endif
}

template <typename... Bytes>
unsigned highest_of(Bytes... bytes) {
  unsigned highest = 0;
  ((highest = static_cast<unsigned char>(bytes) > highest ? static_cast<unsigned char>(bytes)
                                                          : highest),
   ...);
  return highest;
}

}  // namespace scan_detail

// How many of the n bytes at p come before the first byte equal to one of
// `stops` (n when there is none). The stops of Torvel's readers are control
// characters, so a block with no byte up to the highest stop is passed over
// with one test, and the exact comparison runs only on the rest.
template <typename... Bytes>
inline size_t span_until(const unsigned char* p, size_t n, Bytes... stops) {
  static_assert(sizeof...(stops) > 0, "a search needs a byte to stop at");
  using namespace scan_detail;
  const unsigned highest = highest_of(stops...);
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time where every x86-64 processor can compare them.
  const __m128i top = _mm_set1_epi8(static_cast<char>(highest));
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (sizeof...(stops) > 1 &&
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, top), block)) == 0) {
      continue;
    }
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(stops))))),
     ...);
    const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (marks != 0) return i + static_cast<size_t>(__builtin_ctz(marks));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    const uint64_t word = load_word(p + i);
    if (highest < 128 && !has_below(word, highest + 1)) continue;
    const uint64_t marks = (equal_bytes(word, static_cast<unsigned char>(stops)) | ...);
    if (marks != 0) return i + first_marked(marks);
  }
  for (; i < n; ++i) {
    if (((p[i] == static_cast<unsigned char>(stops)) || ...)) return i;
  }
  return n;
}

// The first of the n bytes at p that equals a or b, or nullptr: for bytes
// that are rare in text (a setting's "=", a Ctrl-Z), sixteen bytes a test.
inline const unsigned char* find_either(const unsigned char* p, size_t n, unsigned char a,
                                        unsigned char b) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(static_cast<char>(a));
  const __m128i second = _mm_set1_epi8(static_cast<char>(b));
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(block, first), _mm_cmpeq_epi8(block, second));
    if (const int marks = _mm_movemask_epi8(hits)) {
      return p + i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(marks)));
    }
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == a || p[i] == b) return p + i;
  }
  return nullptr;
}

// span_until over the n bytes at p, where `readable` bytes from p on (n or
// more) may be read: a short span, such as a line of a few characters in a
// file's buffer, is searched a whole block of sixteen at a time where the
// block lies within those bytes, and only what lies in the span counts.
template <typename... Bytes>
inline size_t span_until_within(const unsigned char* p, size_t n, size_t readable,
                                Bytes... stops) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i < n && i + 16 <= readable; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(stops))))),
     ...);
    if (const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(hits))) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(marks));
      return at < n ? at : n;
    }
  }
  if (i >= n) return n;
#endif
  return i + span_until(p + i, n - i, stops...);
}

// Where two bytes lie in a stretch of up to 64 bytes, as bit masks: a pass
// that must see every line end of a file walks the set bits instead of
// stopping at each byte it looks for.

inline constexpr size_t kMarkedBytes = 64;

// Bit i of `a` is set where byte i equals the first byte looked for, of `b`
// where it equals the second.
struct ByteMarks {
  uint64_t a = 0;
  uint64_t b = 0;
};

namespace scan_detail {

// Byte i of the word at p in bits 8i to 8i + 7, whatever the byte order.
inline uint64_t load_little_word(const unsigned char* p) {
  const uint64_t word = load_word(p);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap64(word);
#else
  return word;
#endif
}

// The high bits of a little-order word of byte marks (equal_bytes), gathered
// into its low eight bits: each lands in its own place, with no carry.
inline uint64_t gathered_marks(uint64_t marks) {
  return ((marks >> 7) * 0x0102040810204080u) >> 56;
}

// mark_bytes over 64 whole bytes, eight at a time: for any processor.
inline ByteMarks mark_bytes_by_words(const unsigned char* p, unsigned char a, unsigned char b) {
  ByteMarks marks;
  for (size_t i = 0; i < kMarkedBytes; i += 8) {
    const uint64_t word = load_little_word(p + i);
    marks.a |= gathered_marks(equal_bytes(word, a)) << i;
    marks.b |= gathered_marks(equal_bytes(word, b)) << i;
  }
  return marks;
}

}  // namespace scan_detail

// The marks of a and b in the 64 bytes at p, all of which may be read,
// sixteen at a time where the processor compares them so. The second byte
// is the rarer one (a Ctrl-Z): its marks are gathered only where one of
// its comparisons found it.
inline ByteMarks mark_64_bytes(const unsigned char* p, unsigned char a, unsigned char b) {
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(static_cast<char>(a));
  const __m128i second = _mm_set1_epi8(static_cast<char>(b));
  const auto to_bits = [](__m128i hits) {
    return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)));
  };
  __m128i blocks[4];
  __m128i seconds = _mm_setzero_si128();
  ByteMarks marks;
  for (size_t k = 0; k < 4; ++k) {
    blocks[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    marks.a |= to_bits(_mm_cmpeq_epi8(blocks[k], first)) << (16 * k);
    seconds = _mm_or_si128(seconds, _mm_cmpeq_epi8(blocks[k], second));
  }
  if (_mm_movemask_epi8(seconds) != 0) {
    for (size_t k = 0; k < 4; ++k) marks.b |= to_bits(_mm_cmpeq_epi8(blocks[k], second)) << (16 * k);
  }
  return marks;
#else
  return scan_detail::mark_bytes_by_words(p, a, b);
#endif
}

// The marks of a and b in the n bytes at p (at most kMarkedBytes). Only those
// n bytes are read: a stretch shorter than 64, at the end of what a file
// holds buffered, is marked from a copy.
inline ByteMarks mark_bytes(const unsigned char* p, size_t n, unsigned char a, unsigned char b) {
  if (n >= kMarkedBytes) return mark_64_bytes(p, a, b);
  unsigned char stretch[kMarkedBytes] = {};
  memcpy(stretch, p, n);
  ByteMarks marks = mark_64_bytes(stretch, a, b);
  const uint64_t within = (uint64_t{1} << n) - 1;
  marks.a &= within;
  marks.b &= within;
  return marks;
}

}  // namespace torvel::platform

// ---- Counted search: a record line's fields, found by their commas ----
namespace torvel::platform {

// Where the count-th byte equal to c lies among the n bytes at p (count from
// 1; 0 counts as 1), or n when fewer of them are c. A field deep in a line is
// reached by counting the commas sixteen bytes at a time, not byte by byte.
inline size_t find_nth(const unsigned char* p, size_t n, unsigned char c, unsigned count) {
  if (count == 0) count = 1;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // A block holds few of them: each is counted off, lowest first.
    for (unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
         marks != 0; marks &= marks - 1) {
      if (--count == 0) return i + static_cast<size_t>(__builtin_ctz(marks));
    }
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == c && --count == 0) return i;
  }
  return n;
}

// Calls found(i) for each i, in order, where the n bytes at p hold c, until
// found returns false: every comma of a line in one pass.
template <typename Found>
inline void for_each_equal(const unsigned char* p, size_t n, unsigned char c, Found&& found) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    for (unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
         marks != 0; marks &= marks - 1) {
      if (!found(i + static_cast<size_t>(__builtin_ctz(marks)))) return;
    }
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == c && !found(i)) return;
  }
}

}  // namespace torvel::platform
