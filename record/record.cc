#include "record/record.h"

#include <cstring>

#include "base/text.h"
#include "platform/scan.h"

namespace torvel::record {
namespace {

constexpr FamilyKey kFamilyKeys[] = {
    {{{Field::kCallSign, kCallSignChars}}, 1, 1},
    {{{Field::kSurname, kNameChars}, {Field::kGivenName, kNameChars}, {Field::kInitial, kInitialChars}},
     3, 2},
    {{{Field::kState, kStateChars}, {Field::kCity, kCityChars}}, 2, 2},
    {{{Field::kZip, kZipChars}}, 1, 1},
};

// The comma, the line feed and the NUL all sort at or below ",", as few other
// bytes of a record do (the blank among them): one comparison passes over
// the rest.
inline bool may_end_field(char c) { return static_cast<unsigned char>(c) <= ','; }

// The field that begins at p, cut to max_chars. Inside a field the line feed
// is an ordinary character: the last field of a line keeps it.
void copy_field(char* dst, const char* p, size_t max_chars) {
  size_t count = 0;
  if (*p != '\n') {
    for (; count < max_chars; ++count) {
      const char c = p[count];
      if (may_end_field(c) && (c == '\0' || c == ',')) break;
      dst[count] = c;
    }
  }
  dst[count] = '\0';
}

// The bytes of a line in which its fields are sought: the LF that ends the
// line ends the search for a field, though a field that reaches it keeps it.
size_t field_bytes(LineText line) {
  return line.size > 0 && line.chars[line.size - 1] == '\n' ? line.size - 1 : line.size;
}

// Where the field after `commas` commas begins, from `from` on; `body` when
// the line ends first.
size_t field_start(LineText line, size_t from, int commas) {
  const size_t body = field_bytes(line);
  if (commas <= 0 || from >= body) return from < body ? from : body;
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.chars);
  const size_t comma =
      from + platform::find_nth(bytes + from, body - from, ',', static_cast<unsigned>(commas));
  return comma < body ? comma + 1 : body;
}

// The field that begins at `start`, cut to max_chars; one that begins at the
// line's LF or end is empty.
FieldText field_at(LineText line, size_t start, size_t max_chars) {
  if (start >= field_bytes(line)) return {line.chars, 0};
  const size_t rest = line.size - start;
  const size_t most = rest < max_chars ? rest : max_chars;
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.chars) + start;
  return {line.chars + start, platform::span_until(bytes, most, ',')};
}

}  // namespace

const FamilyKey& family_key(Family family) { return kFamilyKeys[static_cast<int>(family)]; }

void read_field(char* dst, const char* line, Field field, size_t max_chars) {
  dst[0] = '\0';
  int commas = static_cast<int>(field);
  if (commas < 0) return;
  const char* p = line;
  for (; commas > 0; ++p) {
    const char c = *p;
    if (!may_end_field(c)) continue;
    if (c == ',') {
      --commas;
    } else if (c == '\0' || c == '\n') {
      return;
    }
  }
  copy_field(dst, p, max_chars);
}

FieldText find_field(LineText line, Field field, size_t max_chars) {
  const int commas = static_cast<int>(field);
  if (commas < 0) return {line.chars, 0};
  return field_at(line, field_start(line, 0, commas), max_chars);
}

FieldPair find_field_pair(LineText line, Field first, size_t first_chars, size_t second_chars) {
  const int n = static_cast<int>(first);
  const FieldText none = {line.chars, 0};
  if (n < 0) return {none, none};
  // The first field's start, then the comma after each field: the second
  // field's bounds follow from the first's (a field without a comma after
  // it runs to the line's end, its LF kept).
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.chars);
  const size_t body = field_bytes(line);
  const size_t first_start = field_start(line, 0, n);
  auto comma_after = [&](size_t start) {
    return start >= body ? body : start + platform::span_until(bytes + start, body - start, ',');
  };
  auto field = [&](size_t start, size_t end, size_t max_chars) {
    if (start >= body) return none;  // at the LF or the end: an empty field
    if (end == body) end = line.size;
    const size_t size = end - start < max_chars ? end - start : max_chars;
    return FieldText{line.chars + start, size};
  };
  const size_t first_end = comma_after(first_start);
  if (first_end == body) return {field(first_start, body, first_chars), none};
  return {field(first_start, first_end, first_chars),
          field(first_end + 1, comma_after(first_end + 1), second_chars)};
}

int compare_field(const char* text, FieldText field, size_t max_chars) {
  const size_t n = field.size < max_chars ? field.size : max_chars;
  for (size_t i = 0; i < n; ++i) {
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(field.chars[i]);
    if (a != b) return a < b ? -1 : 1;
    if (a == '\0') return 0;  // both NUL: an index entry's padding
  }
  // Past the field its copy holds its NUL.
  return n < max_chars && text[n] != '\0' ? 1 : 0;
}

LineFields::LineFields(const char* line) {
  // A plain pass: the displays' few lines are not worth a block search's
  // code in the program's first window of code.
  int found = 0;
  starts_[0] = line;
  for (const char* p = line;; ++p) {
    const char c = *p;
    if (!may_end_field(c)) continue;
    if (c == ',') {
      if (++found == kFieldCount) break;
      starts_[found] = p + 1;
    } else if (c == '\0' || c == '\n') {
      break;
    }
  }
  last_ = found < kFieldCount ? found : kFieldCount - 1;
  for (int n = found + 1; n < kFieldCount; ++n) starts_[n] = nullptr;
}

void LineFields::read(char* dst, Field field, size_t max_chars) const {
  const int n = static_cast<int>(field);
  if (n < 0 || n >= kFieldCount || starts_[n] == nullptr) {
    dst[0] = '\0';
    return;
  }
  if (n == last_) {
    copy_field(dst, starts_[n], max_chars);  // it may run on past the LF
    return;
  }
  // A field before the last ends at the comma that starts the next, with no
  // LF or NUL before it.
  size_t size = static_cast<size_t>(starts_[n + 1] - 1 - starts_[n]);
  if (size > max_chars) size = max_chars;
  memcpy(dst, starts_[n], size);
  dst[size] = '\0';
}

void compact_call_sign(char* text) {
  size_t kept = 0;
  size_t dropped = 0;
  for (char* p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (is_ascii_letter(c) || is_ascii_digit(c)) {
      text[kept++] = *p;
    } else {
      ++dropped;
    }
  }
  while (dropped-- > 0) text[kept++] = ' ';
  text[kept] = '\0';
}

void read_compacted_call(CompactCall& dst, const char* line) {
  read_field(dst, line, Field::kCallSign, kCallSignChars);
  compact_call_sign(dst);
}

void read_compacted_call(CompactCall& dst, const LineFields& fields) {
  fields.read(dst, Field::kCallSign, kCallSignChars);
  compact_call_sign(dst);
}

}  // namespace torvel::record
