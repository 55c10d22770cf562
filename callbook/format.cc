#include "callbook/format.h"

#include <cstring>

#include "base/text.h"

namespace torvel::callbook {
namespace {

// family_files indexes this table by the numeric Family value, so rows must stay in that order.
constexpr FamilyFiles kFamilies[] = {
    {"callbkc.idx", "callbkc.dat", 8},
    {"callbkn.idx", "callbkn.dat", 18},
    {"callbks.idx", "callbks.dat", 42},
    {"callbkz.idx", "callbkz.dat", 6},
};

// How many of a call-sign text's first six characters come before its NUL.
size_t call_chars(const char* text) {
  size_t n = 0;
  while (n < 6 && text[n] != '\0') ++n;
  return n;
}

int compare_fields(const char* a, const char* b, const record::KeyField& key) {
  char fa[record::kNameChars + 1];
  char fb[record::kNameChars + 1];
  record::read_field(fa, a, key.field, key.chars);
  record::read_field(fb, b, key.field, key.chars);
  return compare_texts(fa, fb, key.chars);
}

}  // namespace

const FamilyFiles& family_files(Family family) {
  return kFamilies[static_cast<int>(family)];
}

bool make_call_key(const char* text, char (&key)[kCallKeySize]) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  // Blanks laid down first keep the digit at position 2 and pad a short suffix: "w1aw" gives "W
  // 1AW ".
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
    // A NUL right after the digit fails the letter test instead, since a suffix needs one letter.
    if (i > 0 && c == '\0') return true;
    if (!is_ascii_letter(c)) return false;
    key[3 + i] = to_upper_ascii(static_cast<char>(c));
  }
  return true;
}

int compare_call_signs(const char* a, const char* b) {
  // The positions are visited in the order's sequence where they lie; a
  // position past a text's end reads as NUL. The suffix, compared first,
  // mostly decides.
  static constexpr size_t kOrder[6] = {3, 4, 5, 2, 0, 1};
  const size_t a_chars = call_chars(a);
  const size_t b_chars = call_chars(b);
  for (size_t i : kOrder) {
    const auto ca = i < a_chars ? static_cast<unsigned char>(a[i]) : 0u;
    const auto cb = i < b_chars ? static_cast<unsigned char>(b[i]) : 0u;
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == '\0') return 0;
  }
  return 0;
}

int compare_record_lines(Family family, const char* a, const char* b) {
  if (family == Family::kCall) return compare_call_signs(a, b);
  const record::FamilyKey& key = record::family_key(family);
  for (int i = 0; i < key.count; ++i) {
    // Later fields only break ties left by earlier ones.
    if (int c = compare_fields(a, b, key.fields[i]); c != 0) return c;
  }
  return 0;
}

void make_index_entry(Family family, const char* line, char* entry, size_t entry_size) {
  // Large enough for the longest key form: two name fields.
  char key[2 * record::kNameChars + 1] = {};
  if (family == Family::kCall) {
    // Stopping at the LF keeps it out of the key of a short line.
    for (size_t i = 0; i < record::kCallSignChars && line[i] != '\0' && line[i] != '\n'; ++i) {
      key[i] = line[i];
    }
  } else {
    const record::FamilyKey& fields = record::family_key(family);
    for (int i = 0; i < fields.entry_fields; ++i) {
      char field[record::kNameChars + 1];
      record::read_field(field, line, fields.fields[i].field, fields.fields[i].chars);
      append_text(key, field);
    }
  }
  memset(entry, 0, entry_size);
  size_t n = strlen(key);
  memcpy(entry, key, n < entry_size ? n : entry_size);
}

}  // namespace torvel::callbook
