// A question looked up in the callbook, in process, and answered in one line.
// The lookups are the callbook layer's own searches, giving values instead of
// printing: nothing reaches the output writer.
//
// The callbook's open and read failures end a run, as in every lookup (run/
// fatal.h): a long-running caller sets a run-ending hook that throws, and
// answers with unavailable_answer() when it fires.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "aprs/answer.h"
#include "callbook/datafile.h"
#include "callbook/format.h"

namespace torvel::aprs {

using callbook::ScanResult;

struct NameMatches {
  // kFound: at least one line; kNotFound: none; kEnded: a line on the way
  // could not be read, and what was found so far is all there is.
  ScanResult result = ScanResult::kEnded;
  std::vector<std::string> lines;  // the first `keep` matching record lines, without LF
  size_t count = 0;                // matching lines, counted up to count_limit
  bool count_capped = false;       // counting stopped at count_limit
};

// The lines whose surname equals `surname` and, unless `given` is empty,
// whose given name equals `given`, compared as the name lookup compares them
// (whole texts, no case folding). Found through the index as the surname step
// finds a surname, then read forward in the file's order. Opening or reading
// the index or data file can end the run, as every lookup does.
NameMatches find_name_matches(const callbook::Book& book, const char* surname, const char* given,
                              size_t keep, size_t count_limit);

// Stations named in a name answer, and how far the count goes on.
inline constexpr size_t kNameStationsKept = 6;
inline constexpr size_t kNameCountLimit = 999;

// The answer to the question from the book: the call sign's record (with
// forwarding), the stations of the name, the help line; the not-found and
// unavailable lines where the search found nothing or a line could not be
// read. current_year chooses the expiry's century.
[[nodiscard]] std::string answer_question(const callbook::Book& book, const Question& question,
                                          int current_year);

}  // namespace torvel::aprs
