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

// The bytes of a display up to its next catalogue line, gathered here and
// written to the output at once: a line of several fields is one write, and
// each field is read where it is to be printed, not copied first.
class Text {
 public:
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  void add(const char* bytes, size_t size) {
    make_room(size);
    memcpy(bytes_ + used_, bytes, size);
    used_ += size;
  }
  void add(char c) {
    make_room(1);
    bytes_[used_++] = c;
  }
  template <size_t N>
  void add(const char (&literal)[N]) {
    add(literal, N - 1);
  }
  void add_field(const record::LineFields& line, Field field, size_t max_chars) {
    make_room(max_chars + 1);
    char* at = bytes_ + used_;
    line.read(at, field, max_chars);
    used_ += strlen(at);
  }
  void add_decimal(long value, int width = 0) {
    make_room(platform::kDecimalChars);
    used_ += platform::format_decimal(bytes_ + used_, value, width);
  }
  // Before a catalogue line, which the catalogue prints itself, and at the end.
  void flush() {
    platform::out_write(bytes_, used_);
    used_ = 0;
  }

 private:
  void make_room(size_t size) {
    if (used_ + size > sizeof bytes_) flush();
  }

  // Room for the address block of the longest fields.
  char bytes_[1024];
  size_t used_ = 0;
};

constexpr int kDaysInMonth[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The leap rule applies to the two-digit year itself, so year 00 is a leap
// year whichever century the window gives it.
bool is_leap(int y) {
  if (y % 400 == 0) return true;
  if (y % 100 == 0) return false;
  return y % 4 == 0;
}

enum class Window { kPast, kFuture };

void print_date(Text& out, const record::LineFields& line, Field field, CatalogueLine label,
                Window window) {
  char text[kDisplayChars + 1];
  line.read(text, field, kDisplayChars);
  OrdinalDate date = decode_ordinal_date(text);
  out.flush();
  print_catalogue_line(label);
  print_catalogue_line(month_line(date.month));
  int n = platform::current_year();  // afresh for every date
  int year = window == Window::kPast ? past_window(date.year, n) : future_window(date.year, n);
  out.add_decimal(date.day);
  out.add(", ");
  out.add_decimal(year, 2);
  out.add('\n');
}

}  // namespace

OrdinalDate decode_ordinal_date(const char* text) {
  // Each number is read from its own characters only, cut where the text ends.
  char year_text[3] = {};
  char day_text[4] = {};
  for (size_t i = 0; i < 2 && text[i] != '\0'; ++i) year_text[i] = text[i];
  if (text[0] != '\0' && text[1] != '\0') {
    for (size_t i = 0; i < 3 && text[2 + i] != '\0'; ++i) day_text[i] = text[2 + i];
  }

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

// Given name, initial, surname and the suffix after it: the name line of the
// full display and the end of a list line.
void print_name(Text& out, const record::LineFields& line) {
  out.add_field(line, Field::kGivenName, kDisplayChars);
  out.add(' ');
  out.add_field(line, Field::kInitial, kDisplayChars);
  out.add(' ');
  out.add_field(line, Field::kSurname, kDisplayChars);
  out.add(' ');
  out.add_field(line, Field::kSuffix, kDisplayChars);
  out.add('\n');
}

// The call sign, compacted, and three blanks, then the class field. The full
// display puts the call sign on a line of its own after an empty one; a list
// line aligns it to the right of six columns.
enum class CallSign { kOwnLine, kListColumn };
void print_call_and_class(Text& out, const record::LineFields& line, CallSign place) {
  record::CompactCall call;
  record::read_compacted_call(call, line);
  const size_t length = strlen(call);
  if (place == CallSign::kOwnLine) {
    out.add('\n');
  } else {
    constexpr char kColumn[] = "      ";
    static_assert(sizeof kColumn - 1 == record::kCallSignChars, "one blank for each character");
    out.add(kColumn, record::kCallSignChars - length);
  }
  out.add(call, length);
  out.add("   ");
  out.add_field(line, Field::kClass, record::kClassChars);
}

}  // namespace

void full_display(const char* record_line) {
  const record::LineFields line(record_line);
  Text out;
  print_call_and_class(out, line, CallSign::kOwnLine);
  out.add('\n');
  print_name(out, line);
  out.add_field(line, Field::kStreet, kDisplayChars);
  out.add('\n');
  out.add_field(line, Field::kCity, kDisplayChars);
  out.add(", ");
  out.add_field(line, Field::kState, kDisplayChars);
  out.add(' ');
  out.add_field(line, Field::kZip, kDisplayChars);
  out.add('\n');

  print_date(out, line, Field::kFirstDate, CatalogueLine::kFirstDateLabel, Window::kPast);
  print_date(out, line, Field::kSecondDate, CatalogueLine::kSecondDateLabel, Window::kPast);
  print_date(out, line, Field::kThirdDate, CatalogueLine::kThirdDateLabel, Window::kFuture);

  out.flush();
  print_catalogue_line(CatalogueLine::kFirstTextLabel);
  out.add_field(line, Field::kFirstText, kDisplayChars);
  out.add('\n');
  out.flush();
  print_catalogue_line(CatalogueLine::kSecondTextLabel);
  out.add_field(line, Field::kSecondText, kDisplayChars);
  out.add('\n');
  out.flush();
}

void list_line(const char* record_line) {
  const record::LineFields line(record_line);
  Text out;
  print_call_and_class(out, line, CallSign::kListColumn);
  out.add("   ");
  print_name(out, line);
  out.flush();
}

}  // namespace torvel::present
