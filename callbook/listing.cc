#include "callbook/listing.h"

#include <cstring>

#include "run/catalogue.h"
#include "base/text.h"
#include "callbook/datafile.h"
#include "present/display.h"
#include "record/record.h"

namespace torvel::callbook {
namespace {

using record::kCityChars;
using record::kStateChars;
using record::kZipChars;

// State code over 2 characters, then the city over 38: a typed city matches
// only a stored city equal to it over that width.
// The state code follows the city, so one pass finds both.
int compare_city_line(const char* key, record::LineText line) {
  static_assert(static_cast<int>(record::Field::kState) == static_cast<int>(record::Field::kCity) + 1);
  static_assert(kStateChars == 2);
  const record::FieldPair fields =
      record::find_field_pair(line, record::Field::kCity, kCityChars, kStateChars);
  int c = record::compare_field(key, fields.second, kStateChars);
  if (c != 0) return c;
  // The city follows the state code, which ends at its NUL or after two
  // characters.
  const char* city = key[0] == '\0' ? key : key[1] == '\0' ? key + 1 : key + kStateChars;
  return record::compare_field(city, fields.first, kCityChars);
}

int compare_zip_line(const char* zip, record::LineText line) {
  return record::compare_field(zip, record::find_field(line, record::Field::kZip, kZipChars),
                               kZipChars);
}

const char* city_key(const DialogueRecord& record) { return record.state_key; }
const char* zip_key(const DialogueRecord& record) { return record.zip_code; }

// All that tells the two listings apart: the family searched, the saved key
// and how a line compares with it.
struct Listing {
  Family family;
  const char* (*key)(const DialogueRecord& record);
  // Zero is a match; otherwise the sign must follow the order of the family's file, since the
  // search depends on it.
  LineCompare compare;
};

// clang-format off
constexpr Listing kCity = {Family::kState, city_key, compare_city_line};
constexpr Listing kZip  = {Family::kZip,   zip_key,  compare_zip_line};
// clang-format on

Page list_page(DataFile& data, const Listing& listing, DialogueRecord& record, int list_limit) {
  LineBuffer line;
  const char* key = listing.key(record);
  data.seek(record.list_pos);
  int32_t next = record.list_pos;
  for (int count = 1; count < list_limit; ++count) {
    record::LineText text;
    LineRead read = data.view_or_fail(line, text);
    if (read.no_line() || listing.compare(key, text) != 0) {
      record.list_pos = 0;
      return Page::kLast;
    }
    next = read.next;
    keep_line(text, line);
    present::list_line(line);
  }
  record.list_pos = next;
  return Page::kMore;
}

Page search_and_list(DataFile& data, const Listing& listing, DialogueRecord& record,
                     int list_limit) {
  LineBuffer line;
  ScanHit hit = find_first_not_before(data, listing.key(record), listing.compare, line);
  switch (hit.result) {
    case ScanResult::kEnded:
      return Page::kNone;
    case ScanResult::kNotFound:
      print_message(Message::kNothingMatches);
      return Page::kNone;
    case ScanResult::kFound:
      break;
  }
  // Set before list_page, which seeks here and reads the matching line again into its own buffer.
  record.list_pos = hit.line_pos;
  return list_page(data, listing, record, list_limit);
}

Page first_page(const Book& book, const Listing& listing, DialogueRecord& record,
                int list_limit) {
  DataFile data(book, listing.family);
  return search_and_list(data, listing, record, list_limit);
}

Page next_page(const Book& book, const Listing& listing, DialogueRecord& record,
               int list_limit) {
  DataFile data(book, listing.family);
  if (!data.starts_line(record.list_pos)) return search_and_list(data, listing, record, list_limit);
  return list_page(data, listing, record, list_limit);
}

}  // namespace

Page state_first_page(const Book& book, DialogueRecord& record, int list_limit) {
  return first_page(book, kCity, record, list_limit);
}

Page zip_first_page(const Book& book, DialogueRecord& record, int list_limit) {
  return first_page(book, kZip, record, list_limit);
}

Page state_next_page(const Book& book, DialogueRecord& record, int list_limit) {
  return next_page(book, kCity, record, list_limit);
}

Page zip_next_page(const Book& book, DialogueRecord& record, int list_limit) {
  return next_page(book, kZip, record, list_limit);
}

}  // namespace torvel::callbook
