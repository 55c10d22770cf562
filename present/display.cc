#include "present/display.h"

#include <cstdint>

#include "driver/catalogue.h"
#include "driver/text.h"
#include "platform/clock.h"
#include "platform/output.h"
#include "present/dates.h"
#include "present/record.h"
#include "whitepages/whitepages.h"

namespace torvel::present {
namespace {

using platform::out_format;

constexpr size_t kFieldChars = 80;
constexpr size_t kShortFieldChars = 6;  // fields 0 and 12

// Catalogue lines: 1 to 12 are the month names.
constexpr int16_t kFirstDateLabel = 13;  // also the month place past the year
constexpr int16_t kSecondDateLabel = 14;
constexpr int16_t kThirdDateLabel = 15;
constexpr int16_t kField13Label = 16;
constexpr int16_t kField14Label = 17;

constexpr int kDaysInMonth[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The leap rule applies to the two-digit year itself, so year 00 is a leap
// year whichever century the window gives it.
bool is_leap(int y) {
  if (y % 400 == 0) return true;
  if (y % 100 == 0) return false;
  return y % 4 == 0;
}

enum class Window { kPast, kFuture };

void print_date(const char* field, int16_t label, Window window) {
  OrdinalDate date = decode_ordinal_date(field);
  print_catalogue_line(label);
  print_catalogue_line(static_cast<int16_t>(date.month));
  int n = platform::current_year();  // afresh for every date
  int year = window == Window::kPast ? past_window(date.year, n) : future_window(date.year, n);
  out_format("%d, %02d\n", date.day, year);
}

}  // namespace

OrdinalDate decode_ordinal_date(const char* text) {
  char year_text[3];
  char day_text[4] = "";
  copy_text(year_text, text, 2);
  if (text[0] != '\0' && text[1] != '\0') copy_text(day_text, text + 2, 3);

  OrdinalDate date;
  date.year = static_cast<int>(read_decimal(year_text));
  // A signed day text such as "-01" wraps to a day far beyond the year.
  unsigned d = static_cast<uint16_t>(read_decimal(day_text));
  bool leap = is_leap(date.year);
  for (int month = 1; month <= 12; ++month) {
    unsigned length = static_cast<unsigned>(kDaysInMonth[month]) + (month == 2 && leap ? 1 : 0);
    if (d <= length) {
      date.month = month;
      date.day = static_cast<int>(d);
      return date;
    }
    d -= length;
  }
  date.month = 13;
  date.day = 0;
  return date;
}

int past_window(int two_digit_year, int current_year) {
  int century = current_year / 100;
  if (current_year % 100 >= static_cast<uint16_t>(two_digit_year)) {
    return 100 * century + two_digit_year;
  }
  return 100 * (century - 1) + two_digit_year;
}

int future_window(int two_digit_year, int current_year) {
  int century = current_year / 100;
  if (current_year % 100 > static_cast<uint16_t>(two_digit_year)) {
    return 100 * (century + 1) + two_digit_year;
  }
  return 100 * century + two_digit_year;
}

namespace {

// Given name, initial, surname and the text after it: the name line of the
// full display and the end of a list line.
void print_name(const char* line, char (&field)[kFieldChars + 1]) {
  read_field(field, line, 3, kFieldChars);
  out_format("%s ", field);
  read_field(field, line, 4, kFieldChars);
  out_format("%s ", field);
  read_field(field, line, 1, kFieldChars);
  out_format("%s ", field);
  read_field(field, line, 2, kFieldChars);
  out_format("%s\n", field);
}

}  // namespace

void full_display(const char* line) {
  char field[kFieldChars + 1];

  read_field(field, line, 0, kShortFieldChars);
  compact_call_sign(field);
  out_format("\n%s   ", field);
  read_field(field, line, 12, kShortFieldChars);
  out_format("%s\n", field);

  print_name(line, field);

  read_field(field, line, 8, kFieldChars);
  out_format("%s\n", field);

  read_field(field, line, 9, kFieldChars);
  out_format("%s, ", field);
  read_field(field, line, 10, kFieldChars);
  out_format("%s ", field);
  read_field(field, line, 11, kFieldChars);
  out_format("%s\n", field);

  read_field(field, line, 5, kFieldChars);
  print_date(field, kFirstDateLabel, Window::kPast);
  read_field(field, line, 6, kFieldChars);
  print_date(field, kSecondDateLabel, Window::kPast);
  read_field(field, line, 7, kFieldChars);
  print_date(field, kThirdDateLabel, Window::kFuture);

  print_catalogue_line(kField13Label);
  read_field(field, line, 13, kFieldChars);
  out_format("%s\n", field);
  print_catalogue_line(kField14Label);
  read_field(field, line, 14, kFieldChars);
  out_format("%s\n", field);

  read_field(field, line, 0, kShortFieldChars);
  compact_call_sign(field);
  whitepages::lookup(field);
}

void list_line(const char* line) {
  char field[kFieldChars + 1];
  read_field(field, line, 0, kShortFieldChars);
  compact_call_sign(field);
  out_format("%6.6s   ", field);
  read_field(field, line, 12, kShortFieldChars);
  out_format("%s   ", field);
  print_name(line, field);
}

}  // namespace torvel::present
