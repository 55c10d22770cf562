// The city listing: the stations of one city in one state. state_key is the
// two-character state code followed by the typed city.
#include <cstring>

#include "callbook/listing.h"
#include "callbook/lookups.h"
#include "present/record.h"

namespace torvel::callbook {
namespace {

constexpr int16_t kNoSuchCity = 35;
constexpr size_t kStateChars = 2;
constexpr size_t kCityChars = 38;

// State code over 2 characters, then the city over 38: a typed city matches
// only a stored city equal to it over that width.
int compare_state_line(const char* key, const char* line) {
  char field[kCityChars + 1];
  present::read_field(field, line, 10, kStateChars);
  int c = compare_texts(key, field, kStateChars);
  if (c != 0) return c;
  present::read_field(field, line, 9, kCityChars);
  const char* city = key + strnlen(key, kStateChars);
  return compare_texts(city, field, kCityChars);
}

}  // namespace

int state_first_page(DialogueRecord& record) {
  return first_page({Family::kState, record.state_key, compare_state_line, kNoSuchCity}, record);
}

int state_next_page(DialogueRecord& record) {
  return next_page({Family::kState, record.state_key, compare_state_line, kNoSuchCity}, record);
}

}  // namespace torvel::callbook
