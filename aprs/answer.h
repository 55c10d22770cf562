// What a station asks the callbook in an APRS message, and the one-line
// answers: each at most kMaxTextChars characters that keep to the message
// text rule, never split across messages. Fields too long for the line are
// shortened, least telling first, so that the line stays whole and readable.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace torvel::aprs {

enum class QuestionKind { kCall, kName, kHelp };

struct Question {
  QuestionKind kind = QuestionKind::kHelp;
  std::string call;     // kCall: upper case, as the user wrote it, an SSID dropped
  std::string surname;  // kName: upper case
  std::string given;    // kName: upper case, possibly empty; several words joined by a blank
};

// A call sign alone (any case, blanks around it, "-SSID" allowed): kCall. "N"
// then a surname and optionally given names: kName. "?", "H", "HELP" and
// anything else: kHelp.
[[nodiscard]] Question parse_question(std::string_view text);

// The fields of a record that an answer shows, as the record layer reads
// them from a callbook line.
struct Station {
  std::string call;  // compacted: "QD2T"
  std::string given, initial, surname, suffix;
  std::string city, state;
  std::string expiry;  // the third date, "YYDDD"
};
[[nodiscard]] Station station_of_line(const char* line);

// "QD2T: Pia X Tensby Jr, Kestrel Hill PA, exp 2029-03-05"; with
// `asked_first` (the call asked, when forwarding led to this record) "QH0GQ
// now QD2T: ...". The expiry's century is chosen around current_year, as the
// full display chooses it; a date that is no date is left out.
[[nodiscard]] std::string station_answer(const Station& station, int current_year,
                                         std::string_view asked_first = {});

// "Q0ZZ: not in the callbook", or "QH0GQ now QD2T: not in the callbook".
[[nodiscard]] std::string not_found_answer(std::string_view asked,
                                           std::string_view forwarded_to = {});

// "TENSBY PIA: QD2T Kestrel Hill PA, +2 more": as many of `shown` as fit,
// then how many of the `count` stations of that name are left out ("+many
// more" when the count stopped at a bound).
[[nodiscard]] std::string name_answer(const Question& question, const std::vector<Station>& shown,
                                      size_t count, bool count_capped);

// What to send.
[[nodiscard]] std::string help_answer();
// The callbook cannot be read now.
[[nodiscard]] std::string unavailable_answer();

}  // namespace torvel::aprs
