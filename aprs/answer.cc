#include "aprs/answer.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "aprs/message.h"
#include "base/text.h"
#include "callbook/format.h"
#include "present/dates.h"
#include "record/record.h"

namespace torvel::aprs {
namespace {

using record::Field;

constexpr char kNotInCallbook[] = "not in the callbook";
// A field cut for room keeps at least this much of its text, until nothing
// else is left to cut.
constexpr size_t kReadableChars = 8;

bool fits(const std::string& line) { return line.size() <= kMaxTextChars; }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_upper_ascii(c);
  return out;
}

// Record text made fit for a message: what a radio cannot show becomes a
// blank, runs of blanks one blank, none at either end.
std::string cleaned(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool shown = c >= 0x20 && c <= 0x7E && c != '|' && c != '~' && c != '{';
    if (shown && c != ' ') {
      out.push_back(c);
    } else if (!out.empty() && out.back() != ' ') {
      out.push_back(' ');
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool is_roman_numeral(std::string_view word) {
  if (word.size() < 2) return false;
  for (char c : word) {
    if (c != 'I' && c != 'V' && c != 'X') return false;
  }
  return true;
}

// "KESTREL HILL" as "Kestrel Hill", "BELLINGHAM-ROE" as "Bellingham-Roe";
// a suffix such as III stays as it is.
std::string title_case(std::string_view text) {
  std::string out(text);
  size_t word = 0;
  for (size_t i = 0; i <= out.size(); ++i) {
    if (i < out.size() && out[i] != ' ') continue;
    const std::string_view w(out.data() + word, i - word);
    if (!is_roman_numeral(w)) {
      bool after_letter = false;
      for (size_t k = word; k < i; ++k) {
        const unsigned char c = static_cast<unsigned char>(out[k]);
        if (is_ascii_letter(c)) {
          out[k] = after_letter ? static_cast<char>(c | 0x20) : to_upper_ascii(out[k]);
          after_letter = true;
        } else {
          after_letter = false;
        }
      }
    }
    word = i + 1;
  }
  return out;
}

// The first n characters, without a blank left at the end.
std::string cut(const std::string& text, size_t n) {
  std::string out = text.substr(0, n);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string joined(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += between;
    out += part;
  }
  return out;
}

std::string place_of(const std::string& city, const Station& station) {
  return joined({city, cleaned(upper(station.state))}, " ");
}

// The expiry as YYYY-MM-DD, or empty when the field is no date.
std::string expiry_text(const std::string& field, int current_year) {
  const present::OrdinalDate date = present::decode_ordinal_date(field.c_str());
  if (field.empty() || date.month > 12 || date.day < 1) return "";
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d",
                present::future_window(date.year, current_year), date.month, date.day);
  return text;
}

// The line cut to the bound, the last guard of every answer.
std::string bounded(std::string line) {
  if (!fits(line)) line = cut(line, kMaxTextChars);
  return line;
}

}  // namespace

Question parse_question(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(upper(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  Question question;
  if (words.size() == 1) {
    std::string call = words[0];
    // A station identifier after the call: its SSID names no other record.
    const size_t dash = call.find('-');
    if (dash != std::string::npos) {
      const std::string ssid = call.substr(dash + 1);
      bool digits = !ssid.empty() && ssid.size() <= 2;
      for (char c : ssid) digits = digits && is_ascii_digit(static_cast<unsigned char>(c));
      if (digits) call.resize(dash);
    }
    char key[callbook::kCallKeySize];
    record::CompactCall compact = {};
    bool plain = !call.empty() && call.size() <= record::kCallSignChars;
    for (char c : call) {
      const unsigned char u = static_cast<unsigned char>(c);
      plain = plain && (is_ascii_letter(u) || is_ascii_digit(u));
    }
    if (plain && callbook::make_call_key(call.c_str(), key)) {
      // The key takes a longer suffix's first three letters only; such a
      // text is no call sign here.
      copy_text(compact, key);
      record::compact_call_sign(compact);
      if (cleaned(compact) == call) {
        question.kind = QuestionKind::kCall;
        question.call = call;
        return question;
      }
    }
  }
  if (words.size() >= 2 && words[0] == "N") {
    question.kind = QuestionKind::kName;
    question.surname = words[1];
    words.erase(words.begin(), words.begin() + 2);
    question.given = joined(words, " ");
  }
  return question;
}

Station station_of_line(const char* line) {
  const record::LineFields fields(line);
  auto field = [&](Field f) {
    char text[record::kDisplayChars + 1];
    fields.read(text, f, record::kDisplayChars);
    std::string out(text);
    // The last field of a line carries its LF.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  Station station;
  record::CompactCall call;
  record::read_compacted_call(call, fields);
  station.call = cleaned(call);
  station.given = field(Field::kGivenName);
  station.initial = field(Field::kInitial);
  station.surname = field(Field::kSurname);
  station.suffix = field(Field::kSuffix);
  station.city = field(Field::kCity);
  station.state = field(Field::kState);
  station.expiry = field(Field::kThirdDate);
  return station;
}

std::string station_answer(const Station& station, int current_year,
                           std::string_view asked_first) {
  std::string head = cleaned(station.call);
  if (!asked_first.empty()) head = cleaned(asked_first) + " now " + head;
  head += ": ";
  std::string given = title_case(cleaned(station.given));
  std::string initial = cleaned(upper(station.initial));
  std::string surname = title_case(cleaned(station.surname));
  std::string suffix = title_case(cleaned(station.suffix));
  std::string city = title_case(cleaned(station.city));
  const std::string expiry = expiry_text(station.expiry, current_year);

  auto line = [&] {
    std::string text = joined(
        {joined({given, initial, surname, suffix}, " "), place_of(city, station),
         expiry.empty() ? "" : "exp " + expiry},
        ", ");
    return head + (text.empty() ? "in the callbook" : text);
  };
  // Each step gives up what tells least, until the line fits.
  auto over = [&] { return line().size() - kMaxTextChars; };
  // The longer of surname and city loses its last word (a hyphen parts words
  // too), or the characters over, until both are down to a readable length.
  auto cut_longer = [&] {
    while (!fits(line())) {
      std::string& field = city.size() >= surname.size() ? city : surname;
      if (field.size() <= kReadableChars) return;
      const size_t boundary = field.find_last_of(" -");
      if (boundary != std::string::npos && boundary >= kReadableChars) {
        field = cut(field, boundary);
      } else {
        const size_t want = field.size() - std::min(over(), field.size());
        field = cut(field, std::max(want, kReadableChars));
      }
    }
  };
  const std::vector<std::function<void()>> steps = {
      [&] { suffix.clear(); },
      [&] { initial.clear(); },
      [&] { given = given.substr(0, 1); },
      cut_longer,
      [&] { given.clear(); },
      [&] { city.clear(); },
      [&] { surname = cut(surname, surname.size() > over() ? surname.size() - over() : 0); },
  };
  for (const auto& step : steps) {
    if (fits(line())) break;
    step();
  }
  return bounded(line());
}

std::string not_found_answer(std::string_view asked, std::string_view forwarded_to) {
  std::string head = cleaned(asked);
  if (!forwarded_to.empty()) head += " now " + cleaned(upper(forwarded_to));
  return bounded(head + ": " + kNotInCallbook);
}

std::string name_answer(const Question& question, const std::vector<Station>& shown,
                        size_t count, bool count_capped) {
  std::string head = cleaned(joined({question.surname, question.given}, " "));
  // The name asked is echoed; room is left for at least one station.
  head = cut(head, 30) + ": ";
  if (shown.empty()) return bounded(head + kNotInCallbook);

  std::vector<std::string> items;
  for (const Station& station : shown) {
    items.push_back(joined({cleaned(station.call),
                            place_of(title_case(cleaned(station.city)), station)}, " "));
  }
  auto line = [&](size_t k) {
    std::string text = head;
    for (size_t i = 0; i < k; ++i) text += (i > 0 ? ", " : "") + items[i];
    if (count_capped) {
      text += ", +many more";
    } else if (count > k) {
      text += ", +" + std::to_string(count - k) + " more";
    }
    return text;
  };
  for (size_t k = items.size(); k > 1; --k) {
    if (fits(line(k))) return line(k);
  }
  // One station only, its city cut to make room.
  const Station& first = shown[0];
  std::string city = title_case(cleaned(first.city));
  while (!city.empty()) {
    items[0] = joined({cleaned(first.call), place_of(city, first)}, " ");
    if (fits(line(1))) return line(1);
    city = cut(city, city.size() - 1);
  }
  items[0] = joined({cleaned(first.call), place_of(city, first)}, " ");
  return bounded(line(1));
}

std::string help_answer() { return "Callbook: send a call sign, or N SURNAME [GIVEN] for a name"; }

std::string unavailable_answer() { return "The callbook is not available now, please try later"; }

}  // namespace torvel::aprs
