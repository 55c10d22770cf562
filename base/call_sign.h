// The shape of the call sign the host names a user by. It becomes the name of
// the user's dialogue file, so nothing else may reach the file system: torvel
// checks it on every run, torvel-host before it starts one.
#pragma once

#include <cstddef>

#include "base/text.h"

namespace torvel {

// 1 to 8 letters or digits, then optionally "-" and 1 or 2 digits (the SSID).
inline bool looks_like_call_sign(const char* text) {
  size_t n = 0;
  while (is_ascii_letter(static_cast<unsigned char>(text[n])) ||
         is_ascii_digit(static_cast<unsigned char>(text[n]))) {
    ++n;
  }
  if (n < 1 || n > 8) return false;
  if (text[n] == '\0') return true;
  if (text[n] != '-') return false;
  size_t digits = 0;
  while (is_ascii_digit(static_cast<unsigned char>(text[n + 1 + digits]))) ++digits;
  return digits >= 1 && digits <= 2 && text[n + 1 + digits] == '\0';
}

}  // namespace torvel
