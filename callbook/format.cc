#include "callbook/format.h"

#include <cstring>

#include "driver/text.h"
#include "present/record.h"

namespace torvel::callbook {
namespace {

constexpr FamilyFiles kFamilies[] = {
    {"callbkc.idx", "callbkc.dat", 8},
    {"callbkn.idx", "callbkn.dat", 18},
    {"callbks.idx", "callbks.dat", 42},
    {"callbkz.idx", "callbkz.dat", 6},
};

// The first six characters of a call-sign text in suffix, digit, prefix order;
// positions past the text's end read as NUL.
void rearrange(const char* text, char (&out)[6]) {
  char plain[6] = {};
  for (size_t i = 0; i < 6 && text[i] != '\0'; ++i) plain[i] = text[i];
  static constexpr int kOrder[6] = {3, 4, 5, 2, 0, 1};
  for (size_t i = 0; i < 6; ++i) out[i] = plain[kOrder[i]];
}

// Field widths the readers take from a record line.
constexpr size_t kNameField = 40;
constexpr size_t kInitialField = 1;
constexpr size_t kStateField = 2;
constexpr size_t kCityField = 38;
constexpr size_t kZipField = 5;

int compare_fields(const char* a, const char* b, int field, size_t max_chars) {
  char fa[kNameField + 1];
  char fb[kNameField + 1];
  present::read_field(fa, a, field, max_chars);
  present::read_field(fb, b, field, max_chars);
  return compare_texts(fa, fb, max_chars);
}

}  // namespace

const FamilyFiles& family_files(Family family) {
  return kFamilies[static_cast<int>(family)];
}

bool make_call_key(const char* text, char (&key)[kCallKeySize]) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  memset(key, ' ', 6);
  key[6] = '\0';
  if (!is_ascii_letter(p[0])) return false;
  key[0] = to_upper_ascii(static_cast<char>(p[0]));
  size_t suffix;
  if (is_ascii_letter(p[1])) {
    key[1] = to_upper_ascii(static_cast<char>(p[1]));
    if (!is_ascii_digit(p[2])) return false;
    key[2] = static_cast<char>(p[2]);
    suffix = 3;
  } else if (is_ascii_digit(p[1])) {
    key[2] = static_cast<char>(p[1]);
    suffix = 2;
  } else {
    return false;
  }
  // One to three suffix letters; after one or two the text must end, after
  // three anything may follow (an SSID such as "-7").
  for (size_t i = 0; i < 3; ++i) {
    unsigned char c = p[suffix + i];
    if (i > 0 && c == '\0') return true;
    if (!is_ascii_letter(c)) return false;
    key[3 + i] = to_upper_ascii(static_cast<char>(c));
  }
  return true;
}

int compare_call_signs(const char* a, const char* b) {
  char ra[6];
  char rb[6];
  rearrange(a, ra);
  rearrange(b, rb);
  for (size_t i = 0; i < 6; ++i) {
    auto ca = static_cast<unsigned char>(ra[i]);
    auto cb = static_cast<unsigned char>(rb[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == '\0') return 0;
  }
  return 0;
}

int compare_texts(const char* a, const char* b, size_t max_chars) {
  for (size_t i = 0; i < max_chars; ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == '\0') return 0;
  }
  return 0;
}

int compare_record_lines(Family family, const char* a, const char* b) {
  int c = 0;
  switch (family) {
    case Family::kCall:
      return compare_call_signs(a, b);
    case Family::kName:
      if ((c = compare_fields(a, b, 1, kNameField)) != 0) return c;
      if ((c = compare_fields(a, b, 3, kNameField)) != 0) return c;
      return compare_fields(a, b, 4, kInitialField);
    case Family::kState:
      if ((c = compare_fields(a, b, 10, kStateField)) != 0) return c;
      return compare_fields(a, b, 9, kCityField);
    case Family::kZip:
      return compare_fields(a, b, 11, kZipField);
  }
  return 0;
}

void make_index_entry(Family family, const char* line, char* entry, size_t entry_size) {
  // Large enough for the longest key form: two name fields.
  char key[2 * kNameField + 1] = {};
  char field[kNameField + 1];
  switch (family) {
    case Family::kCall:
      for (size_t i = 0; i < 6 && line[i] != '\0' && line[i] != '\n'; ++i) key[i] = line[i];
      break;
    case Family::kName:
      present::read_field(key, line, 1, kNameField);
      present::read_field(field, line, 3, kNameField);
      append_text(key, field);
      break;
    case Family::kState:
      present::read_field(key, line, 10, kStateField);
      present::read_field(field, line, 9, kCityField);
      append_text(key, field);
      break;
    case Family::kZip:
      present::read_field(key, line, 11, kZipField);
      break;
  }
  memset(entry, 0, entry_size);
  size_t n = strlen(key);
  memcpy(entry, key, n < entry_size ? n : entry_size);
}

}  // namespace torvel::callbook
