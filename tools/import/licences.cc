#include "tools/import/licences.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "callbook/format.h"
#include "platform/file.h"
#include "record/record.h"
#include "tools/import/fields.h"
#include "tools/mkbook/diagnostics.h"
#include "tools/mkbook/records.h"

namespace torvel::import {
namespace {

constexpr size_t kShownPerFile = 100;
constexpr size_t kProgressEvery = 500000;

// The rows of one file, read in large pieces through the platform layer.
// A row is at most kMaxRowBytes long: a file without line ends, or with one
// row of megabytes, is no licence file, and gathering it whole would cost its
// size in memory.
class RowReader {
 public:
  RowReader(std::string name, const ImportOptions& options, std::ostream& err)
      : name_(std::move(name)), options_(options), err_(err) {}

  bool open(const std::string& dir) {
    path_ = dir + "/" + name_;
    return file_.open(path_.c_str(), platform::File::kWholeFile);
  }

  // The next row split at "|" into columns 1 to N (cols[0] is column 1).
  // False at the end of the file, on a read error or at a row too long
  // (then failed(), with the reason in problem()).
  bool next(std::vector<std::string_view>* cols) {
    std::string_view line;
    if (!next_line(&line)) return false;
    cols->clear();
    for (;;) {
      size_t bar = line.find('|');
      cols->push_back(line.substr(0, bar));
      if (bar == std::string_view::npos) break;
      line.remove_prefix(bar + 1);
    }
    return true;
  }

  // Reports a fault of the current row; only the first few are shown.
  void report(const std::string& reason) {
    if (++reported_ <= kShownPerFile) err_ << name_ << ":" << number_ << ": " << reason << "\n";
  }
  void finish() {
    if (reported_ > kShownPerFile) {
      err_ << name_ << ": " << (reported_ - kShownPerFile) << " more faults not shown\n";
    }
    if ((number_ >= kProgressEvery && number_ % kProgressEvery != 0) || options_.progress) {
      err_ << "torvel-import: " << name_ << ": " << number_ << " rows read\n" << std::flush;
    }
  }

  bool failed() const { return !problem_.empty(); }
  const std::string& problem() const { return problem_; }
  const std::string& name() const { return name_; }

 private:
  bool next_line(std::string_view* line) {
    if (failed()) return false;
    for (;;) {
      size_t lf = buffer_.find('\n', scanned_);
      if (lf != std::string::npos || at_end_) {
        if (lf == std::string::npos) {
          if (pos_ >= buffer_.size()) return false;
          lf = buffer_.size();  // a last row without its line end
        }
        *line = std::string_view(buffer_).substr(pos_, lf - pos_);
        if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
        if (line->size() > kMaxRowBytes) return too_long();
        pos_ = scanned_ = lf + 1;
        if (++number_ % kProgressEvery == 0) {
          err_ << "torvel-import: " << name_ << ": " << number_ << " rows\n" << std::flush;
        }
        return true;
      }
      // One byte more than a row may hold can still be the CR of its end.
      if (buffer_.size() - pos_ > kMaxRowBytes + 1) return too_long();
      // The bytes already searched hold no line end: the search goes on
      // after them, so a long row costs its length once.
      scanned_ = buffer_.size() - pos_;
      buffer_.erase(0, pos_);
      pos_ = 0;
      size_t have = buffer_.size();
      buffer_.resize(have + kPiece);
      long got = file_.read(buffer_.data() + have, kPiece);
      buffer_.resize(have + static_cast<size_t>(got > 0 ? got : 0));
      if (got < 0) {
        problem_ = "cannot read " + path_;
        return false;
      }
      if (got == 0) at_end_ = true;
    }
  }

  bool too_long() {
    problem_ = path_ + ":" + std::to_string(number_ + 1) + ": a row of more than " +
               std::to_string(kMaxRowBytes) +
               " bytes; no licence file has one (is it cut, or another file?)";
    return false;
  }

  static constexpr size_t kPiece = 1 << 20;
  std::string name_;
  std::string path_;
  const ImportOptions& options_;
  std::ostream& err_;
  platform::File file_;
  std::string buffer_;  // rows from pos_ on, read but not taken
  size_t pos_ = 0;
  size_t scanned_ = 0;  // the buffer holds no line end before this
  bool at_end_ = false;
  std::string problem_;
  size_t number_ = 0;
  size_t reported_ = 0;
};

std::string_view column(const std::vector<std::string_view>& cols, size_t n) {
  return n <= cols.size() ? cols[n - 1] : std::string_view();
}

bool parse_id(std::string_view text, uint64_t* id) {
  if (text.empty() || text.size() > 18) return false;
  *id = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    *id = *id * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// A column's date; a bad one is reported and reads as no date.
Date date_column(RowReader& reader, const std::vector<std::string_view>& cols, size_t n,
                 ImportSummary* summary) {
  Date date;
  if (!parse_date(column(cols, n), &date)) {
    ++summary->bad_dates;
    reader.report("column " + std::to_string(n) + ": \"" + std::string(column(cols, n)) +
                  "\" is no MM/DD/YYYY date; left empty");
  }
  return date;
}

// The row's identifier, or false with the row reported as bad.
bool row_id(RowReader& reader, const std::vector<std::string_view>& cols, size_t min_columns,
            uint64_t* id, ImportSummary* summary) {
  if (cols.size() < min_columns) {
    reader.report(std::to_string(cols.size()) + " columns; a row needs " +
                  std::to_string(min_columns) + "; skipped");
  } else if (!parse_id(column(cols, 2), id)) {
    reader.report("unique system identifier \"" + std::string(column(cols, 2)) +
                  "\" is not a number; skipped");
  } else {
    return true;
  }
  ++summary->bad_rows;
  return false;
}

struct Licence {
  char status = 0;
  Date grant, expiry, cancellation, changed;
};

struct Amateur {
  std::string operator_class;
  std::string previous;
};

struct Station {
  std::string call;
  std::string previous;
  std::string line;
  char status = 0;
  Date grant;
};

// The call sign in the form the builder takes, or "" for one the callbook
// could not find or would show cut (a suffix of four letters).
std::string call_sign(std::string_view raw) {
  std::string call = field_text(raw);
  if (call.empty() || call.size() > 6) return "";
  char key[callbook::kCallKeySize];
  if (!callbook::make_call_key(call.c_str(), key)) return "";
  std::string kept;
  for (const char* c = key; *c; ++c) {
    if (*c != ' ') kept += *c;
  }
  return kept == call ? call : "";
}

std::string status_word(char status) {
  switch (status) {
    case 'C': return "CANCELLED";
    case 'E': return "EXPIRED";
    case 'T': return "TERMINATED";
    case 'X': return "TERMINATION PENDING";
    default: return field_text(std::string("STATUS ") + status);
  }
}

std::string remarks(const Licence& l, const ImportOptions& options) {
  if (l.status != 'A') {
    std::string text = status_word(l.status);
    if (l.status == 'C' && !l.cancellation.empty()) text += " " + us_date(l.cancellation);
    return text;
  }
  // The display reads a two-digit expiry year before the current year as one
  // a century later; the remark keeps the truth in sight.
  if (!l.expiry.empty() && l.expiry.year < options.current_year) {
    return "EXPIRED " + us_date(l.expiry);
  }
  return "";
}

bool read_hd(RowReader& r, std::unordered_map<uint64_t, Licence>* licences,
             ImportSummary* summary) {
  std::vector<std::string_view> cols;
  while (r.next(&cols)) {
    uint64_t id;
    if (!row_id(r, cols, hd::kExpiry, &id, summary)) continue;
    std::string_view status = column(cols, hd::kStatus);
    if (status.size() != 1) {
      r.report("licence status \"" + std::string(status) + "\" is not one letter; skipped");
      ++summary->bad_rows;
      continue;
    }
    Licence l;
    l.status = status[0];
    l.grant = date_column(r, cols, hd::kGrant, summary);
    l.expiry = date_column(r, cols, hd::kExpiry, summary);
    l.cancellation = date_column(r, cols, hd::kCancellation, summary);
    l.changed = date_column(r, cols, hd::kLastAction, summary);
    if (l.changed.empty()) l.changed = date_column(r, cols, hd::kEffective, summary);
    if (l.changed.empty()) l.changed = l.grant;
    (*licences)[id] = l;
  }
  r.finish();
  return !r.failed();
}

bool read_am(RowReader& r, std::unordered_map<uint64_t, Amateur>* amateurs,
             ImportSummary* summary) {
  std::vector<std::string_view> cols;
  while (r.next(&cols)) {
    uint64_t id;
    if (!row_id(r, cols, am::kClass, &id, summary)) continue;
    Amateur a;
    a.operator_class = field_text(column(cols, am::kClass));
    if (a.operator_class.size() > record::kClassChars) a.operator_class.resize(record::kClassChars);
    a.previous = call_sign(column(cols, am::kPrevious));
    (*amateurs)[id] = std::move(a);
  }
  r.finish();
  return !r.failed();
}

// The earliest dated action of each licence: the first licensing date.
bool read_hs(RowReader& r, std::unordered_map<uint64_t, Date>* first, ImportSummary* summary) {
  std::vector<std::string_view> cols;
  while (r.next(&cols)) {
    uint64_t id;
    if (!row_id(r, cols, hs::kDate, &id, summary)) continue;
    Date d = date_column(r, cols, hs::kDate, summary);
    if (d.empty()) continue;
    auto [it, added] = first->emplace(id, d);
    if (!added && d.ordinal() < it->second.ordinal()) it->second = d;
  }
  r.finish();
  return !r.failed();
}

// A state or ZIP code of a shape the builder refuses would cost the whole
// callbook; like a bad date, it is reported and the field left empty.
std::string code_column(RowReader& reader, const std::vector<std::string_view>& cols, size_t n,
                        record::Field field, std::string code, ImportSummary* summary) {
  if (mkbook::field_problem(field, code).empty()) return code;
  ++summary->bad_codes;
  reader.report("column " + std::to_string(n) + ": " + mkbook::quoted(column(cols, n)) +
                " is no " +
                (field == record::Field::kState ? "state code of two letters"
                                                : "ZIP code of five letters or digits") +
                "; left empty");
  return "";
}

// Every field is bounded, so that no record line is longer than the builder
// takes: the call sign in key form, 14 commas, five texts (surname, suffix,
// given name, address, city), the initial, three dates, the state and ZIP
// code, the class, the previous call sign and the longest remark.
constexpr size_t kLongestRemark = sizeof "CANCELLED MM/DD/YYYY" - 1;
constexpr size_t kLongestRecordLine = record::kCallSignChars + 14 + 5 * kMaxFieldChars + 1 +
                                      3 * 5 + record::kStateChars + record::kZipChars +
                                      record::kClassChars + record::kCallSignChars + kLongestRemark;
static_assert(kLongestRecordLine <= callbook::kMaxLineChars);

// The records-file line of a licensee row of EN.dat with its licence,
// operator and first dated action.
std::string record_line(RowReader& reader, const std::vector<std::string_view>& cols,
                        const std::string& call, const Licence& licence, const Amateur& amateur,
                        const Date& first_action, const ImportOptions& options,
                        ImportSummary* summary) {
  Date licensed = licence.grant;
  if (!first_action.empty() && (licensed.empty() || first_action.ordinal() < licensed.ordinal())) {
    licensed = first_action;
  }
  std::string surname = field_text(column(cols, en::kLast));
  if (surname.empty()) surname = field_text(column(cols, en::kEntityName));  // a club
  std::string middle = field_text(column(cols, en::kMiddle));
  if (middle.size() > 1) middle.resize(1);
  const std::string fields[] = {
      call,
      surname,
      field_text(column(cols, en::kSuffix)),
      field_text(column(cols, en::kFirst)),
      middle,
      yyddd(licensed),
      yyddd(licence.changed),
      yyddd(licence.expiry),
      address(column(cols, en::kStreet), column(cols, en::kPoBox)),
      field_text(column(cols, en::kCity)),
      code_column(reader, cols, en::kState, record::Field::kState,
                  field_text(column(cols, en::kState)), summary),
      code_column(reader, cols, en::kZip, record::Field::kZip, zip5(column(cols, en::kZip)),
                  summary),
      amateur.operator_class,
      amateur.previous,
      remarks(licence, options),
  };
  std::string line;
  for (const std::string& field : fields) {
    if (&field != fields) line += ',';
    line += field;
  }
  return line;
}

// The better of two licences of one call sign: the active one, then the
// later grant.
bool better(const Station& a, const Station& b) {
  if ((a.status == 'A') != (b.status == 'A')) return a.status == 'A';
  return a.grant.ordinal() > b.grant.ordinal();
}

}  // namespace

bool import_licences(const std::string& dir, const ImportOptions& options, std::string* records,
                     ImportSummary* summary, std::ostream& err) {
  RowReader en("EN.dat", options, err), hd_file("HD.dat", options, err),
      am_file("AM.dat", options, err), hs_file("HS.dat", options, err);
  for (RowReader* r : {&en, &hd_file, &am_file}) {
    if (!r->open(dir)) {
      err << "torvel-import: cannot open " << dir << "/" << r->name() << "\n";
      return false;
    }
  }
  std::unordered_map<uint64_t, Licence> licences;
  std::unordered_map<uint64_t, Amateur> amateurs;
  std::unordered_map<uint64_t, Date> first_dates;
  bool read = read_hd(hd_file, &licences, summary) && read_am(am_file, &amateurs, summary);
  if (read && hs_file.open(dir)) read = read_hs(hs_file, &first_dates, summary);
  if (!read) {
    for (const RowReader* r : {&hd_file, &am_file, &hs_file}) {
      if (r->failed()) err << "torvel-import: " << r->problem() << "\n";
    }
    return false;
  }

  std::vector<Station> stations;
  std::unordered_map<std::string, size_t> by_call;
  std::vector<std::string_view> cols;
  const Amateur no_amateur;
  while (en.next(&cols)) {
    uint64_t id;
    if (!row_id(en, cols, en::kZip, &id, summary)) continue;
    if (column(cols, en::kEntityType) != "L") continue;  // contact rows are not the licensee
    ++summary->licences;
    Station s;
    s.call = call_sign(column(cols, en::kCall));
    if (s.call.empty()) {
      en.report("call sign \"" + std::string(column(cols, en::kCall)) +
                "\" has a shape the callbook cannot find; skipped");
      ++summary->bad_rows;
      continue;
    }
    auto l = licences.find(id);
    if (l == licences.end()) {
      ++summary->without_status;
      continue;
    }
    if (l->second.status != 'A' && !options.all_statuses) {
      ++summary->not_active;
      continue;
    }
    auto a = amateurs.find(id);
    const Amateur& amateur = a == amateurs.end() ? no_amateur : a->second;
    auto f = first_dates.find(id);
    s.line = record_line(en, cols, s.call, l->second, amateur,
                         f == first_dates.end() ? Date() : f->second, options, summary);
    s.previous = amateur.previous == s.call ? "" : amateur.previous;
    s.status = l->second.status;
    s.grant = l->second.grant;
    auto [held, added] = by_call.emplace(s.call, stations.size());
    if (added) {
      stations.push_back(std::move(s));
    } else {
      ++summary->same_call;
      if (better(s, stations[held->second])) stations[held->second] = std::move(s);
    }
  }
  en.finish();
  if (en.failed()) {
    err << "torvel-import: " << en.problem() << "\n";
    return false;
  }

  // A previous call sign forwards only when no station holds it now; when
  // several stations once had it, the latest grant wins.
  std::unordered_map<std::string, size_t> forward;
  std::vector<std::string> forward_order;
  for (size_t i = 0; i < stations.size(); ++i) {
    const Station& s = stations[i];
    if (s.previous.empty() || by_call.count(s.previous)) continue;
    auto [it, added] = forward.emplace(s.previous, i);
    if (added) {
      forward_order.push_back(s.previous);
    } else if (s.grant.ordinal() > stations[it->second].grant.ordinal()) {
      it->second = i;
    }
  }
  for (const Station& s : stations) {
    records->append(s.line).push_back('\n');
  }
  for (const std::string& old_call : forward_order) {
    records->append(old_call + "," + stations[forward[old_call]].call + "\n");
  }
  summary->stations = stations.size();
  summary->forwarding = forward_order.size();
  return true;
}

}  // namespace torvel::import
