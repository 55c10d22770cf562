#include "base/text.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return negative ? -value : value;
}

#if defined(__SSE2__)
namespace {

// A bit for each NUL of the aligned block.
__attribute__((no_sanitize_address)) unsigned nul_marks(const __m128i* block) {
  const __m128i bytes = _mm_load_si128(block);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
}

}  // namespace

// Sixteen bytes a test, in whole aligned blocks: one never crosses a page, so
// the block that holds a byte of the text may be read to its end, past the
// text's NUL, and no block is read past the one that holds the bound's last
// byte. The address sanitizer would take those bytes for an overrun.
size_t text_length(const char* text, size_t max_chars) {
  if (max_chars == 0) return 0;
  const uintptr_t address = reinterpret_cast<uintptr_t>(text);
  const size_t before = address & 15;  // bytes of the first block ahead of the text
  const auto* block = reinterpret_cast<const __m128i*>(address - before);
  unsigned marks = nul_marks(block) >> before;
  size_t block_start = 0;        // the text's index at the current block, or 0 for the first
  size_t read_to = 16 - before;  // the text's bytes in the blocks read
  while (marks == 0) {
    if (read_to >= max_chars) return max_chars;
    ++block;
    marks = nul_marks(block);
    block_start = read_to;
    read_to += 16;
  }
  const size_t length = block_start + static_cast<size_t>(__builtin_ctz(marks));
  return length < max_chars ? length : max_chars;
}
#else
size_t text_length(const char* text, size_t max_chars) { return strnlen(text, max_chars); }
#endif

void copy_text(char* dst, size_t dst_size, const char* src, size_t max_chars) {
  if (dst_size == 0) return;
  size_t limit = dst_size - 1 < max_chars ? dst_size - 1 : max_chars;
  const size_t n = text_length(src, limit);
  memmove(dst, src, n);
  dst[n] = '\0';
}

void append_text(char* dst, size_t dst_size, const char* src) {
  size_t used = text_length(dst, dst_size);
  if (used < dst_size) copy_text(dst + used, dst_size - used, src);
}

}  // namespace torvel
