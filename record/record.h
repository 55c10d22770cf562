// A callbook record line, as every data file holds it: fields 0 to 14
// separated by commas, no quoting, no escape; the line's LF ends the search
// for a field. The call-sign file also holds forwarding records
// "OLDCALL,NEWCALL", with exactly one comma.
//
// Each family's data file is sorted by its own key fields; the builder sorts
// by them, the index entries hold them, the lookups compare them and the
// displays print the fields. All of them take the numbers and widths here.
#pragma once

#include <cstddef>

namespace torvel::record {

enum class Field : int {
  kCallSign = 0,  // the CallKey form: six characters, blanks where letters are missing
  kSurname = 1,
  kSuffix = 2,  // printed after the surname; no lookup uses it
  kGivenName = 3,
  kInitial = 4,
  kFirstDate = 5,  // the three dates in the ordinal form "YYDDD"
  kSecondDate = 6,
  kThirdDate = 7,  // shown as a present or future date
  kStreet = 8,
  kCity = 9,
  kState = 10,  // the two-character state code
  kZip = 11,
  kClass = 12,  // printed beside the call sign; no lookup uses it
  kFirstText = 13,
  kSecondText = 14,
};
inline constexpr int kFieldCount = 15;

// Characters read of a field, by who reads it.
inline constexpr size_t kCallSignChars = 6;
inline constexpr size_t kClassChars = 6;
inline constexpr size_t kDisplayChars = 80;  // every other field the displays print
inline constexpr size_t kNameChars = 40;     // surname and given name, as the name lookup reads them
inline constexpr size_t kInitialChars = 1;
inline constexpr size_t kStateChars = 2;
inline constexpr size_t kCityChars = 38;
inline constexpr size_t kZipChars = 5;

// A forwarding record's new call sign: after the six key characters and the
// comma, at most six characters.
inline constexpr size_t kForwardTargetOffset = kCallSignChars + 1;
inline constexpr size_t kForwardTargetChars = 6;

// The four families of callbook files, each a data file sorted by its key.
enum class Family { kCall, kName, kState, kZip };

struct KeyField {
  Field field;
  size_t chars;
};

// A family's key, most significant field first. The first entry_fields of
// them, each at its width and run together, make the family's index entry.
//   call:  the call sign (compared in call-sign order, not as text)
//   name:  surname (40), given name (40), initial (1); entry: surname, given name
//   state: state code (2), city (38); entry: both
//   zip:   ZIP code (5)
struct FamilyKey {
  KeyField fields[3];
  int count;
  int entry_fields;
};
const FamilyKey& family_key(Family family);

// Field n of line, at most max_chars characters, into dst (max_chars + 1
// bytes). A line feed ends the search for a field but is copied inside one.
void read_field(char* dst, const char* line, Field field, size_t max_chars);

// A record line where it lies, as the searches compare it: its characters
// up to and with the LF that ends it, no NUL among them, and no terminator
// needed after them.
struct LineText {
  const char* chars;
  size_t size;
};

// A field of such a line where it lies: what read_field would copy, without
// the terminator.
struct FieldText {
  const char* chars;
  size_t size;
};

// Field n of line, at most max_chars characters, as read_field gives it.
FieldText find_field(LineText line, Field field, size_t max_chars);

// Field n and field n + 1 of line, each as find_field gives it, in one pass:
// a key of two neighbouring fields (the city and the state code after it).
struct FieldPair {
  FieldText first;
  FieldText second;
};
FieldPair find_field_pair(LineText line, Field first, size_t first_chars, size_t second_chars);

// compare_texts(text, field, max_chars) on the field as read_field copies it:
// a search compares a key with a field without copying the field out.
int compare_field(const char* text, FieldText field, size_t max_chars);

// The fields of one line, found in one pass, for a reader of many fields of
// the same line: read() gives what read_field gives. The line must outlive it.
class LineFields {
 public:
  explicit LineFields(const char* line);
  void read(char* dst, Field field, size_t max_chars) const;

 private:
  const char* starts_[kFieldCount];  // nullptr where the line ends before the field
  int last_ = 0;                     // the last field that begins on the line
};

// Moves letters and digits to the front, one blank at the end for each other
// character: the key form "Q 2XY " becomes "Q2XY  ".
void compact_call_sign(char* text);

// The line's call sign, compacted: the form both displays print.
using CompactCall = char[kCallSignChars + 1];
void read_compacted_call(CompactCall& dst, const char* line);
void read_compacted_call(CompactCall& dst, const LineFields& fields);

}  // namespace torvel::record
