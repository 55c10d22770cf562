// The fields of a callbook line that the name searches and browse lists read,
// at the widths they read them.
#pragma once

#include <cstdint>

#include "record/record.h"

namespace torvel::callbook {

using NameField = char[record::kNameChars + 1];

inline void read_surname(NameField& out, const char* line) {
  record::read_field(out, line, record::Field::kSurname, record::kNameChars);
}
inline void read_given_name(NameField& out, const char* line) {
  record::read_field(out, line, record::Field::kGivenName, record::kNameChars);
}
// text against the surname or the given name where it lies in a line, as
// compare_texts(text, field) orders text against the field read above.
inline int compare_surname(const char* text, record::LineText line) {
  return record::compare_field(
      text, record::find_field(line, record::Field::kSurname, record::kNameChars), SIZE_MAX);
}
inline int compare_given_name(const char* text, record::LineText line) {
  return record::compare_field(
      text, record::find_field(line, record::Field::kGivenName, record::kNameChars), SIZE_MAX);
}
// Only the first character of the initial field counts.
inline int compare_initial(const char* text, record::LineText line) {
  return record::compare_field(
      text, record::find_field(line, record::Field::kInitial, record::kInitialChars), SIZE_MAX);
}
// Only the first character of the initial field counts.
inline void read_initial(NameField& out, const char* line) {
  record::read_field(out, line, record::Field::kInitial, record::kInitialChars);
}

}  // namespace torvel::callbook
