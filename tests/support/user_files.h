// User files INF.SYS for the tests: plain ones in either layout, and the ones
// a user who can write text into their own record would make to read another
// user's bytes.
#pragma once

#include <cstdio>
#include <string>

#include "run/user_file.h"

namespace torvel::testing {

// Writes text (NUL-terminated) at byte `at` of bytes.
inline void plant_text(std::string& bytes, size_t at, const std::string& text) {
  bytes.replace(at, text.size() + 1, text + '\0');
}

// `count` records in `layout`: record k has call "Q<k>AB", language k and
// first name "T<k>"; every other byte is `filler`: 0 as torvel-mkusers
// writes them, or a host's bytes that read as no text.
inline std::string user_records(const UserLayout& layout, int count, char filler = '\0') {
  std::string bytes(static_cast<size_t>(count) * layout.record_size, filler);
  for (int k = 0; k < count; ++k) {
    const size_t r = static_cast<size_t>(k) * layout.record_size;
    plant_text(bytes, r + kUserCallOffset, "Q" + std::to_string(k) + "AB");
    bytes[r + layout.language_offset] = static_cast<char>(k);
    plant_text(bytes, r + layout.first_name_offset, "T" + std::to_string(k));
  }
  return bytes;
}

// 19 records of 360 bytes, which is also 18 of 380: "Q9ZZZ", a caller in no
// record, written as text at byte 340 of record 17, where the 380-byte record
// 17 starts. Read so, record 17 greets Q9ZZZ with record 18's first name.
inline std::string user_file_with_planted_call() {
  std::string bytes = user_records(kDosUserLayout, 19);
  plant_text(bytes, 17 * kLinuxUserLayout.record_size, "Q9ZZZ");
  return bytes;
}

// The same cut in the middle of a record (as a host leaves it while it
// writes one), so that neither record size divides the length.
inline std::string cut_user_file_with_planted_call() {
  return user_file_with_planted_call() + std::string(100, '\0');
}

// 38 records of 360 bytes (36 of 380). Q12AB's own record holds its call
// again at byte 240, where the 380-byte record 12 starts; its neighbours'
// call fields read as no call sign (13 freed, its other bytes kept; 14 the
// node's GUEST), while at the 380-byte records 13 and 14 the text written
// reads as calls. Read so, Q12AB is greeted with record 13's bytes at 39.
inline std::string user_file_with_odd_neighbours() {
  std::string bytes = user_records(kDosUserLayout, 38);
  const size_t record = kDosUserLayout.record_size;
  plant_text(bytes, 12 * kLinuxUserLayout.record_size, "Q12AB");
  bytes[13 * record] = '\0';
  plant_text(bytes, 13 * record + 39, "SECRET13");
  plant_text(bytes, 14 * record, "GUEST");
  plant_text(bytes, 13 * kLinuxUserLayout.record_size, "Q1AA");
  plant_text(bytes, 14 * kLinuxUserLayout.record_size, "Q2AA");
  return bytes;
}

}  // namespace torvel::testing
