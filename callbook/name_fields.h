// The fields of a callbook line that the name searches and browse lists read,
// at the widths they read them.
#pragma once

#include "record/record.h"

namespace torvel::callbook {

using NameField = char[record::kNameChars + 1];

inline void read_surname(NameField& out, const char* line) {
  record::read_field(out, line, record::Field::kSurname, record::kNameChars);
}
inline void read_given_name(NameField& out, const char* line) {
  record::read_field(out, line, record::Field::kGivenName, record::kNameChars);
}
// Only the first character of the initial field counts.
inline void read_initial(NameField& out, const char* line) {
  record::read_field(out, line, record::Field::kInitial, record::kInitialChars);
}

}  // namespace torvel::callbook
