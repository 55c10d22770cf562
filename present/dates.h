// The dates of a callbook record: five characters, a two-digit year and the
// day of that year ("85123" is the 3rd of May of some year ending in 85).
#pragma once

namespace torvel::present {

struct OrdinalDate {
  int year;   // the two-digit year as read (0 to 99 for a well-formed field)
  int month;  // 1 to 12, or 13 when the day number lies beyond the year
  int day;    // day of the month; 0 with month 13
};

// Decodes a field's text; characters past the fifth are not looked at. A short
// or malformed field decodes to whatever numbers its characters give, never
// fails: an empty field is month 1, day 0 of year 0.
OrdinalDate decode_ordinal_date(const char* text);

// The four-digit year of a two-digit year: past_window gives the one in the
// hundred years up to current_year (the licence and change dates),
// future_window the one from current_year - 10 to current_year + 89 (the
// expiry, which may have passed).
int past_window(int two_digit_year, int current_year);
int future_window(int two_digit_year, int current_year);

}  // namespace torvel::present
