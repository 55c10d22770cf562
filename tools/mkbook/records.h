// The builder's input: callbook records, one a line, as the sysop writes them.
//
// A record is fields 0 to 14 separated by commas, with no quoting, field 0
// being the call sign as users write it (Q2XY). A line with exactly one comma
// is a forwarding line "OLDCALL,NEWCALL": the old call sign now answers with
// the new one's record. Empty lines are skipped; a CR before the line end is
// dropped.
//
// Each line is stored as the callbook files will hold it: field 0 in CallKey
// form (six characters), the rest as given. Lines the reader could not serve
// are refused with their line number.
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

  const char* line(const Line& l) const { return text.data() + l.offset; }
  size_t forwarding_count() const;
};

// A CallKey as users write it: "Q 2XY " gives "Q2XY".
std::string written_call(const std::string& key);

// Takes one input line (without its LF). Refused lines go to diag.
void add_record_line(std::string_view raw, uint32_t number, Records& records, Diagnostics& diag);

// All lines of a records text, or of a file; false when the file cannot be
// read. Warns about forwarding lines that lead round in a loop.
void read_records_text(std::string_view text, Records& records, Diagnostics& diag,
                       Progress& progress);
bool read_records_file(const std::string& path, Records& records, Diagnostics& diag,
                       Progress& progress);

}  // namespace torvel::mkbook
