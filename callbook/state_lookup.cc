// The city listing: the stations of one city in one state. state_key is the
// two-character state code followed by the typed city.
#include <cstring>

#include "callbook/listing.h"
#include "callbook/lookups.h"
#include "record/record.h"

namespace torvel::callbook {
namespace {

using record::kCityChars;
using record::kStateChars;

// State code over 2 characters, then the city over 38: a typed city matches
// only a stored city equal to it over that width.
int compare_state_line(const char* key, const char* line) {
  char field[kCityChars + 1];
  record::read_field(field, line, record::Field::kState, kStateChars);
  int c = compare_texts(key, field, kStateChars);
  if (c != 0) return c;
  record::read_field(field, line, record::Field::kCity, kCityChars);
  const char* city = key + strnlen(key, kStateChars);
  return compare_texts(city, field, kCityChars);
}

Listing city_listing(const DialogueRecord& record) {
  return {Family::kState, record.state_key, compare_state_line, Message::kNothingMatches};
}

}  // namespace

Page state_first_page(const Options& book, DialogueRecord& record, int list_limit) {
  return first_page(book, city_listing(record), record, list_limit);
}

Page state_next_page(const Options& book, DialogueRecord& record, int list_limit) {
  return next_page(book, city_listing(record), record, list_limit);
}

}  // namespace torvel::callbook
