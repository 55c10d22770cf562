#include "aprs/lookup.h"

#include <cstring>

#include "base/text.h"
#include "callbook/call_lookup.h"
#include "callbook/name_fields.h"
#include "callbook/name_place.h"

namespace torvel::aprs {

using namespace callbook;

NameMatches find_name_matches(const Book& book, const char* surname, const char* given,
                              size_t keep, size_t count_limit) {
  NameMatches matches;
  NameField field;
  // A key longer than the field is read can match no line.
  if (strlen(surname) > record::kNameChars || strlen(given) > record::kNameChars) {
    matches.result = ScanResult::kNotFound;
    return matches;
  }
  DataFile data(book, Family::kName);
  LineBuffer line;
  const ScanHit place = find_surname(data, surname, surname, line);
  if (place.result != ScanResult::kFound) {
    matches.result = place.result;
    return matches;
  }
  // The surname's lines follow one another, in given-name order.
  for (;;) {
    int c = 0;
    if (given[0] != '\0') {
      read_given_name(field, line);
      c = compare_texts(given, field);
    }
    if (c < 0) break;  // past the given name's lines
    if (c == 0) {
      if (matches.count == count_limit) {
        matches.count_capped = true;
        break;
      }
      ++matches.count;
      if (matches.lines.size() < keep) {
        size_t n = strlen(line);
        if (n > 0 && line[n - 1] == '\n') --n;
        matches.lines.emplace_back(line, n);
      }
    }
    const LineRead read = data.read(line);
    if (read.failed()) {
      matches.result = matches.count > 0 ? ScanResult::kFound : ScanResult::kEnded;
      return matches;
    }
    if (read.no_line()) break;
    read_surname(field, line);
    if (compare_texts(surname, field) != 0) break;
  }
  matches.result = matches.count > 0 ? ScanResult::kFound : ScanResult::kNotFound;
  return matches;
}

std::string answer_question(const callbook::Book& book, const Question& question,
                            int current_year) {
  switch (question.kind) {
    case QuestionKind::kHelp:
      return help_answer();
    case QuestionKind::kCall: {
      LineBuffer line;
      const CallFound found = find_call_record(book, question.call.c_str(), line);
      switch (found.result) {
        case ScanResult::kEnded:
          return unavailable_answer();
        case ScanResult::kNotFound:
          return not_found_answer(question.call, found.forwarded_to);
        case ScanResult::kFound:
          break;
      }
      return station_answer(station_of_line(line), current_year,
                            found.hops > 0 ? std::string_view(question.call) : std::string_view());
    }
    case QuestionKind::kName: {
      const NameMatches matches = find_name_matches(book, question.surname.c_str(),
                                                    question.given.c_str(), kNameStationsKept,
                                                    kNameCountLimit);
      if (matches.result == ScanResult::kEnded) return unavailable_answer();
      std::vector<Station> shown;
      for (const std::string& line : matches.lines) shown.push_back(station_of_line(line.c_str()));
      return name_answer(question, shown, matches.count, matches.count_capped);
    }
  }
  return help_answer();
}

}  // namespace torvel::aprs
