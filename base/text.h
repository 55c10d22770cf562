// Small text helpers shared by every part of the program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvel {

// The one decimal conversion: leading white space (blank, tab, LF, VT, FF, CR)
// and one sign allowed, digits up to the first other byte, no digits give 0.
// Saturates instead of overflowing; callers take the width they need.
int64_t read_decimal(const char* text);

// The length of the NUL-terminated text, at most max_chars: what strnlen
// gives, at a cost that follows the text's length rather than a set-up for
// the bound. Reads no byte of a page that holds none of the first max_chars.
size_t text_length(const char* text, size_t max_chars = SIZE_MAX);

// Copies at most max_chars characters of src (stopping at its NUL) into dst,
// never more than dst_size - 1, and terminates it.
void copy_text(char* dst, size_t dst_size, const char* src, size_t max_chars = SIZE_MAX);

template <size_t N>
void copy_text(char (&dst)[N], const char* src, size_t max_chars = SIZE_MAX) {
  copy_text(dst, N, src, max_chars);
}

// Appends src to the NUL-terminated dst, cut to fit dst_size.
void append_text(char* dst, size_t dst_size, const char* src);

template <size_t N>
void append_text(char (&dst)[N], const char* src) {
  append_text(dst, N, src);
}

// Byte-wise comparison of two NUL-terminated texts as unsigned values over at
// most max_chars characters: the sign of the first difference, 0 when they
// agree up to a NUL in both or over max_chars characters. Inline: the
// callbook's searches and the builder's sort compare field after field.
inline int compare_texts(const char* a, const char* b, size_t max_chars = SIZE_MAX) {
  for (size_t i = 0; i < max_chars; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == '\0') return 0;
  }
  return 0;
}

inline bool is_ascii_letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline char to_upper_ascii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace torvel
