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

// The longest name dialogue_file_name gives, without its NUL: 8 + "." + 2.
inline constexpr size_t kLongestDialogueName = 11;

// The name of the call's dialogue file, the one place of a station: the call
// as given, then "." and the SSID as a number (Q1ABC-7 gives Q1ABC.7, as do
// Q1ABC-07 and q1abc-7 on a case-blind lookup). SSID 0 is the station without
// SSID (Q1ABC-0 gives Q1ABC), as AX.25 has it. The two-digit SSIDs beyond
// AX.25's 15 are the places torvel-host gives to links that tell no call.
// False, with out left empty, when call has no call sign's shape or out is
// shorter than kLongestDialogueName + 1.
bool dialogue_file_name(const char* call, char* out, size_t out_size);

}  // namespace torvel
