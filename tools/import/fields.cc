#include "tools/import/fields.h"

#include <cstdio>

namespace torvel::import {
namespace {

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int year, int month) {
  static const int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month] + (month == 2 && is_leap(year) ? 1 : 0);
}

// A run of one to `max` (at most 9) digits ending at `stop` or at the end of
// the text. The run is measured before it is added up, so that a column of
// many digits is refused instead of overflowing.
bool read_number(std::string_view& text, size_t max, char stop, int* value) {
  size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == 0 || n > max) return false;
  *value = 0;
  for (size_t i = 0; i < n; ++i) *value = *value * 10 + (text[i] - '0');
  text.remove_prefix(n);
  if (stop == '\0') return text.empty();
  if (text.empty() || text[0] != stop) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::string field_text(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  bool blank = true;  // drops leading blanks and runs of them
  for (unsigned char c : raw) {
    char put;
    if (c >= 0x80 && c < 0xC0) {
      // A UTF-8 continuation byte belongs to the "?" of its lead byte; a stray
      // one stands for a character of its own.
      if (!out.empty() && out.back() == '?' && !blank) continue;
      put = '?';
    } else if (c >= 0xC0) {
      put = '?';
    } else if (c < 0x20 || c == 0x7F || c == ',') {
      put = ' ';
    } else if (c >= 'a' && c <= 'z') {
      put = static_cast<char>(c - 'a' + 'A');
    } else {
      put = static_cast<char>(c);
    }
    // Starting with blank set drops leading blanks: " a,,b " gives "A B", its last blank being
    // popped after the loop.
    if (put == ' ') {
      if (blank) continue;
      blank = true;
    } else {
      blank = false;
    }
    out.push_back(put);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() > kMaxFieldChars) {
    out.resize(kMaxFieldChars);
    while (!out.empty() && out.back() == ' ') out.pop_back();
  }
  return out;
}

bool parse_date(std::string_view text, Date* date) {
  *date = Date();
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return true;
  Date d;
  if (!read_number(text, 2, '/', &d.month) || !read_number(text, 2, '/', &d.day) ||
      !read_number(text, 4, '\0', &d.year)) {
    return false;
  }
  // The month range is tested before days_in_month() uses the month as a table index.
  if (d.year < 1900 || d.month < 1 || d.month > 12 || d.day < 1 ||
      d.day > days_in_month(d.year, d.month)) {
    return false;
  }
  *date = d;
  return true;
}

std::string yyddd(const Date& date) {
  if (date.empty()) return "";
  // November 17, 2001: 304 days in January to October plus 17 give 321, hence "01321".
  int day = date.day;
  for (int m = 1; m < date.month; ++m) day += days_in_month(date.year, m);
  char text[8];
  snprintf(text, sizeof text, "%02d%03d", date.year % 100, day);
  return text;
}

std::string us_date(const Date& date) {
  char text[16];
  snprintf(text, sizeof text, "%02d/%02d/%04d", date.month, date.day, date.year);
  return text;
}

std::string zip5(std::string_view raw) {
  std::string zip = field_text(raw);
  if (zip.size() > 5) zip.resize(5);
  while (!zip.empty() && zip.back() == ' ') zip.pop_back();
  return zip;
}

std::string address(std::string_view street, std::string_view po_box) {
  std::string line = field_text(street);
  if (!line.empty()) return line;
  std::string box = field_text(po_box);
  if (box.empty() || box.find("BOX") != std::string::npos) return box;
  // Cleaned again because the prefix can push a long box text past kMaxFieldChars.
  return field_text("PO BOX " + box);
}

}  // namespace torvel::import
