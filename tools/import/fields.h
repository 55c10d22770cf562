// Turning the licence database's values into callbook field texts.
//
// A callbook field has no quoting: a comma would end it, and the name, city
// and state lookups compare upper-case bytes. So every text is upper-cased,
// commas and control bytes become blanks, a non-ASCII character (a UTF-8
// sequence, or a stray byte of 128 or more) becomes one "?", runs of blanks
// shrink to one and the ends are trimmed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvel::import {

// The longest text the record display reads from a field.
inline constexpr size_t kMaxFieldChars = 80;

// The cleaned text, cut to kMaxFieldChars.
std::string field_text(std::string_view raw);

// A date of the database, MM/DD/YYYY (leading zeros optional).
struct Date {
  int year = 0;  // 0: no date
  int month = 0;
  int day = 0;

  bool empty() const { return year == 0; }
  int32_t ordinal() const { return year * 10000 + month * 100 + day; }  // for ordering
};

// False for a text that is neither empty nor a real MM/DD/YYYY date from the
// year 1900 on; *date is then empty.
[[nodiscard]] bool parse_date(std::string_view text, Date* date);

// The callbook's date form: two-digit year and three-digit day of the year,
// "01321" for November 17, 2001. The empty text for no date.
std::string yyddd(const Date& date);

// "11/04/2024", for remarks.
std::string us_date(const Date& date);

// A ZIP code or ZIP+4 cut to its first five characters.
std::string zip5(std::string_view raw);

// The address line: the street, or the PO box when the street is empty
// ("PO BOX 1838"; a box text that already says BOX stays as it is).
std::string address(std::string_view street, std::string_view po_box);

}  // namespace torvel::import
