// The builder's input: callbook records, one a line, as the sysop writes them.
//
// A record is fields 0 to 14 separated by commas, with no quoting, field 0
// being the call sign as users write it (Q2XY). A line with exactly one comma
// is a forwarding line "OLDCALL,NEWCALL": the old call sign now answers with
// the new one's record. Empty lines are skipped; a CR before the line end is
// dropped.
//
// Each line is stored as the callbook files will hold it: field 0 in CallKey
// form (six characters), the rest as given except that the letters of the
// fields users search by (1 surname, 3 given name, 4 initial, 9 city, 10
// state, 11 ZIP) are raised to upper case, as the dialogue raises every typed
// key. Lines the program could not answer right are refused with their line
// number: a call sign (or forwarding target) that is not exactly one of the
// shapes a user can look up, a byte that is not ASCII or that a callbook line
// cannot carry, a date (fields 5 to 7) that is not YYDDD with a day of its
// year, a state that is not two letters, a ZIP code that is not five letters
// or digits. Empty fields are taken: that station is not found by that field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record/record.h"
#include "tools/mkbook/diagnostics.h"

namespace torvel::mkbook {

inline constexpr size_t kMaxFields = record::kFieldCount;

struct Records {
  struct Line {
    uint32_t offset = 0;  // into text
    uint32_t length = 0;  // without the "\n\0" behind it
    uint32_t number = 0;  // input line number, for messages
    bool forwarding = false;
  };

  // Every stored line followed by "\n\0": the LF lets a field read exactly as
  // the reader will read it from the data file (a last field keeps the LF),
  // and the NUL ends the line for the field reader.
  std::string text;
  std::vector<Line> lines;
  size_t raised_lines = 0;  // lines whose key fields held lower-case letters

  const char* line(const Line& l) const { return text.data() + l.offset; }
  size_t forwarding_count() const;
};

// A CallKey as users write it: "Q 2XY " gives "Q2XY".
std::string written_call(const std::string& key);

// Why field `field` (1 to 14) of a record may not hold `text` as given, or
// "": the dates, the state and the ZIP code have their shapes. Letters are
// taken as already raised.
std::string field_problem(record::Field field, std::string_view text);

// Takes one input line (without its LF). Refused lines go to diag.
void add_record_line(std::string_view raw, uint32_t number, Records& records, Diagnostics& diag);

// All lines of a records text, or of a file; false when the file cannot be
// read. Warns about forwarding lines that lead round in a loop or to a call
// sign that no line holds.
void read_records_text(std::string_view text, Records& records, Diagnostics& diag,
                       Progress& progress);
bool read_records_file(const std::string& path, Records& records, Diagnostics& diag,
                       Progress& progress);

}  // namespace torvel::mkbook
