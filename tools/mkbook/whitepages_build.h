// Building the white-pages directory (MOLK_WP.NDX and MOLK_WP.DAT) from a text
// file of one station a line: the call sign as users write it, one blank, and
// the text shown after the station's record (at most 161 characters; commas
// and blanks are part of it). Empty lines are skipped; a CR before the line end
// is dropped.
//
// The call sign is stored in the form the record display looks up: the record's
// call sign in key form, compacted, so "q2xy" becomes "Q2XY" and "Q1ABC-7"
// becomes "Q1ABC".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/mkbook/diagnostics.h"

namespace torvel::mkbook {

struct WhitePage {
  std::string call;  // normal form, at most 6 characters
  std::string text;
  uint32_t number = 0;  // input line
};

void add_whitepages_line(std::string_view raw, uint32_t number, std::vector<WhitePage>& pages,
                         Diagnostics& diag);
void read_whitepages_text(std::string_view text, std::vector<WhitePage>& pages, Diagnostics& diag);
// False when the file cannot be read.
bool read_whitepages_file(const std::string& path, std::vector<WhitePage>& pages,
                          Diagnostics& diag);

// False, with an error in diag for each, when MOLK_WP.NDX or MOLK_WP.DAT in
// dir holds something that may not be replaced (anything but a regular file).
bool check_whitepages_outputs(const std::string& dir, Diagnostics& diag);

// Sorts the pages by call sign (bytes in order) and writes both files into dir
// (created when missing), record n of the data file under index entry n. A
// call sign on two lines is an error: the index bisection would find either.
// Nothing is replaced when check_whitepages_outputs fails.
bool write_whitepages(std::vector<WhitePage> pages, const std::string& dir, Diagnostics& diag);

}  // namespace torvel::mkbook
