#include "present/display.h"

#include <cstdint>
#include <cstring>

#include "run/catalogue.h"
#include "base/text.h"
#include "platform/clock.h"
#include "platform/output.h"
#include "present/dates.h"
#include "record/record.h"

namespace torvel::present {
namespace {

// An expiry date may lie a little in the past: a licence that lapsed up to
// this many years ago is shown as lapsed, not as expiring next century.
constexpr int kLapsedYears = 10;

using record::Field;
using record::kDisplayChars;

using DisplayField = char[kDisplayChars + 1];

constexpr int kDaysInMonth[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The leap rule applies to the two-digit year itself, so year 00 is a leap
// year whichever century the window gives it.
bool is_leap(int y) {
  if (y % 400 == 0) return true;
  if (y % 100 == 0) return false;
  return y % 4 == 0;
}

enum class Window { kPast, kFuture };

void print_date(const record::LineFields& line, Field field, CatalogueLine label, Window window) {
  DisplayField text;
  line.read(text, field, kDisplayChars);
  OrdinalDate date = decode_ordinal_date(text);
  print_catalogue_line(label);
  print_catalogue_line(month_line(date.month));
  int n = platform::current_year();  // afresh for every date
  int year = window == Window::kPast ? past_window(date.year, n) : future_window(date.year, n);
  platform::out_decimal(date.day);
  platform::out_write(", ", 2);
  platform::out_decimal(year, 2);
  platform::out_char('\n');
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
  int year = 100 * (current_year / 100) + two_digit_year;
  // A field that is no two-digit year is shown in the current century, as ever.
  if (two_digit_year < 0 || two_digit_year > 99) return year;
  if (year < current_year - kLapsedYears) year += 100;
  if (year > current_year + 99 - kLapsedYears) year -= 100;
  return year;
}

namespace {

// Field `field` of the line, then `after`.
void print_field(const record::LineFields& line, Field field, const char* after) {
  DisplayField text;
  line.read(text, field, kDisplayChars);
  platform::out_text(text);
  platform::out_text(after);
}

// Given name, initial, surname and the suffix after it: the name line of the
// full display and the end of a list line.
void print_name(const record::LineFields& line) {
  print_field(line, Field::kGivenName, " ");
  print_field(line, Field::kInitial, " ");
  print_field(line, Field::kSurname, " ");
  print_field(line, Field::kSuffix, "\n");
}

// The call sign, compacted, and three blanks, then the class field and
// `after_class`. The full display puts the call sign on a line of its own
// after an empty one; a list line aligns it to the right of six columns.
enum class CallSign { kOwnLine, kListColumn };
void print_call_and_class(const record::LineFields& line, CallSign place, const char* after_class) {
  record::CompactCall call;
  record::read_compacted_call(call, line);
  const size_t length = strnlen(call, record::kCallSignChars);
  if (place == CallSign::kOwnLine) {
    platform::out_char('\n');
  } else {
    constexpr char kColumn[] = "      ";
    static_assert(sizeof kColumn - 1 == record::kCallSignChars, "one blank for each character");
    platform::out_write(kColumn, record::kCallSignChars - length);
  }
  platform::out_write(call, length);
  platform::out_write("   ", 3);
  char licence_class[record::kClassChars + 1];
  line.read(licence_class, Field::kClass, record::kClassChars);
  platform::out_text(licence_class);
  platform::out_text(after_class);
}

}  // namespace

void full_display(const char* record_line) {
  const record::LineFields line(record_line);
  print_call_and_class(line, CallSign::kOwnLine, "\n");
  print_name(line);
  print_field(line, Field::kStreet, "\n");
  print_field(line, Field::kCity, ", ");
  print_field(line, Field::kState, " ");
  print_field(line, Field::kZip, "\n");

  print_date(line, Field::kFirstDate, CatalogueLine::kFirstDateLabel, Window::kPast);
  print_date(line, Field::kSecondDate, CatalogueLine::kSecondDateLabel, Window::kPast);
  print_date(line, Field::kThirdDate, CatalogueLine::kThirdDateLabel, Window::kFuture);

  print_catalogue_line(CatalogueLine::kFirstTextLabel);
  print_field(line, Field::kFirstText, "\n");
  print_catalogue_line(CatalogueLine::kSecondTextLabel);
  print_field(line, Field::kSecondText, "\n");
}

void list_line(const char* record_line) {
  const record::LineFields line(record_line);
  print_call_and_class(line, CallSign::kListColumn, "   ");
  print_name(line);
}

}  // namespace torvel::present
