// The fields of a callbook line that the name searches and browse lists read,
// at the widths they read them.
#pragma once

#include "present/record.h"

namespace torvel::callbook {

inline constexpr size_t kNameFieldChars = 40;
using NameField = char[kNameFieldChars + 1];

inline void read_surname(NameField& out, const char* line) {
  present::read_field(out, line, 1, kNameFieldChars);
}
inline void read_given_name(NameField& out, const char* line) {
  present::read_field(out, line, 3, kNameFieldChars);
}
// Only the first character of the initial field counts.
inline void read_initial(NameField& out, const char* line) { present::read_field(out, line, 4, 1); }

}  // namespace torvel::callbook
