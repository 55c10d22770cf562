// Callbooks built by torvel-mkbook from random records answer every question
// the records can answer: each station by its call sign (forwarding followed),
// each surname and given name by the name search, and each city and ZIP code
// by a listing that pages through exactly its stations. Both layouts, and
// block sizes small enough that every search narrows its window; and the same
// books with the line ends a copied or hand-edited file can have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "callbook/call_lookup.h"
#include "callbook/format.h"
#include "callbook/listing.h"
#include "callbook/name_lookup.h"
#include "tests/callbook_support.h"
#include "tools/mkbook/build.h"
#include "tools/mkbook/records.h"

namespace torvel {
namespace {

using callbook::Family;

struct Station {
  std::string call;     // upper case, as typed at the call-sign prompt
  std::string written;  // as the records file writes it
  std::string surname, suffix, given, initial, city, state, zip, short_text, remarks;

  std::string line() const {
    testing::RecordLine r;
    r.call = written;
    r.surname = surname;
    r.suffix = suffix;
    r.given = given;
    r.initial = initial;
    r.street = "12 MILL ROAD";
    r.city = city;
    r.state = state;
    r.zip = zip;
    r.licence_class = short_text;
    r.first_text = "";
    r.second_text = remarks;
    return r.text();
  }

  // How the full display begins: the call sign, field 12, name, address, city.
  std::string display_start() const {
    return "\n" + padded_call() + "   " + short_text + "\n" + given + " " + initial + " " +
           surname + " " + suffix + "\n12 MILL ROAD\n" + city + ", " + state + " " + zip + "\n";
  }

  std::string list_line() const {
    return padded_call() + "   " + short_text + "   " + given + " " + initial + " " + surname +
           " " + suffix + "\n";
  }

  // The compacted key form: the call sign and a blank for each free place.
  std::string padded_call() const { return call + std::string(6 - call.size(), ' '); }
};

struct Forward {
  std::string from;
  std::string to;       // a station, or another forwarding line's call sign
  std::string station;  // where the chain ends
  int hops;
};

// Random records within what the reader can serve:
//   - call signs unique: a search by call sign finds only the first line;
//   - surnames of 1 to 20 characters: the dialogue keeps 20 (longer ones,
//     and empty given names, make index entries equal to the surname key,
//     which the search must not start inside);
//   - given names of 0 to 11 characters: the dialogue keeps 11;
//   - names, cities and codes in upper case: typed input is upper-cased;
//   - state codes of two letters and cities of at most 38 characters: the
//     state key holds two characters of code and the comparison 38 of city;
//   - ZIP codes of five digits: a shorter field never equals the typed code;
//   - field 12 of at most six characters, as the displays read it;
//   - lines within 511 characters, though some are long enough to make the
//     narrowing meet lines of several hundred bytes.
class RandomBook {
 public:
  explicit RandomBook(uint32_t seed) : rng_(seed) {}

  void make(size_t count) {
    // Prefixes of one another, names with blanks, and a surname plus given
    // name that spells another surname (ROOK + SBY = ROOKSBY).
    const std::vector<std::string> surnames = {
        "HALVERNE",      "ROOK",    "ROOKSBY",           "ROOKSBYE",  "MARROWAY", "MARR",
        "VAN DER KLOOT", "VAN DER", "QUILLFEATHERSTONE", "O",         "TENSBY",   "ABERNETHWAITE",
        "ZELLINGER",     "ELLERBY", "BELLINGHAM-ROE",    "DUNSWORTH", "IVERSLEY",
        "QUILLFEATHERSTONEAXE", "QUILLFEATHERSTONEAX"};
    const std::vector<std::string> given = {
        "ALMA",        "A",  "BENNO", "SBY",   "CLARA",    "CLARABELLA", "DORIAN", "EDDA",
        "FELIXANDERS", "JO", "JONAS", "MARTA", "NORA LEE", "PIA",        "ZORA", ""};
    const std::vector<std::string> cities = {"YORK",
                                             "YORKTOWN",
                                             "ASHCOMBE FALLS",
                                             "OTTERMEAD",
                                             "BRINDLEFORD",
                                             "KESTREL HILL",
                                             "WEYBRIDGE CROSSING ON THE UPPER MARSH",
                                             "Q"};
    const std::vector<std::string> states = {"PA", "OH", "VT", "NY"};
    std::vector<std::string> zips;
    for (int i = 0; i < 18; ++i) zips.push_back(std::to_string(17300 + i * 7));
    zips.push_back("05620");

    for (size_t i = 0; i < count; ++i) {
      Station s;
      s.call = new_call();
      s.written = s.call;
      if (chance(10)) {
        std::transform(s.written.begin(), s.written.end(), s.written.begin(),
                       [](char c) { return static_cast<char>(std::tolower(c)); });
      }
      // One surname in five lines is HALVERNE, so it spans many blocks.
      s.surname = chance(20) ? surnames[0] : pick(surnames);
      s.suffix = chance(15) ? "JR" : "";
      s.given = pick(given);
      s.initial = std::string(1, static_cast<char>('A' + below(26)));
      s.city = pick(cities);
      s.state = pick(states);
      // Two ZIP codes carry a third of the stations.
      s.zip = chance(33) ? zips[below(2)] : pick(zips);
      s.short_text = std::string("EAGTN").substr(below(5), 1) + (chance(20) ? "XTRA" : "");
      s.remarks = chance(5) ? std::string(200 + below(150), 'R') : (chance(50) ? "CW ONLY" : "");
      stations.push_back(s);
    }
    for (int i = 0; i < 12; ++i) {
      const Station& to = stations[below(stations.size())];
      forwards.push_back({new_call(), to.call, to.call, 1});
    }
    // Chains of two: A -> B -> station.
    for (int i = 0; i < 4; ++i) {
      const Forward& next = forwards[i];
      forwards.push_back({new_call(), next.from, next.station, 2});
    }
  }

  // Stations and forwarding lines mixed, so the builder does all the ordering.
  std::string text() {
    std::vector<std::string> lines;
    for (const Station& s : stations) lines.push_back(s.line());
    std::vector<std::string> forward_lines;
    for (const Forward& f : forwards) forward_lines.push_back(f.from + "," + f.to);
    // Forwarding lines go in at random places, stations keep their order
    // (listings show equal keys in input order).
    for (const std::string& f : forward_lines) {
      lines.insert(lines.begin() + static_cast<ptrdiff_t>(below(lines.size() + 1)), f);
    }
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }

  std::vector<Station> stations;
  std::vector<Forward> forwards;

 private:
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
  const std::string& pick(const std::vector<std::string>& from) { return from[below(from.size())]; }

  std::string new_call() {
    for (;;) {
      std::string call(1, 'Q');
      if (chance(40)) call += static_cast<char>('A' + below(26));
      call += static_cast<char>('0' + below(10));
      size_t suffix = 1 + below(3);
      for (size_t i = 0; i < suffix; ++i) call += static_cast<char>('A' + below(26));
      if (used_.insert(call).second) return call;
    }
  }

  std::mt19937 rng_;
  std::set<std::string> used_;
};

// How the data files' lines end besides the layout's own end.
enum class Ends {
  kLayout,  // as the builder writes them
  // One CR more than the layout has after a tenth of the lines and after most
  // lines that begin a key (a surname, a call sign, a city, a ZIP code), a CR
  // inside a few lines, and some lines as long as the reader takes with
  // their CRs.
  kStrayCrs,
  // Every line in CR LF, read as the current layout: a CR on every line.
  kAllCrLf,
};

struct Case {
  uint32_t seed;
  bool old_layout;
  int32_t block_size;
  Ends ends = Ends::kLayout;
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  const char* ends[] = {"", "StrayCrs", "AllCrLf"};
  return "Seed" + std::to_string(info.param.seed) + (info.param.old_layout ? "Old" : "Current") +
         "Block" + std::to_string(info.param.block_size) +
         ends[static_cast<int>(info.param.ends)];
}

// Lines of a data file with their start positions.
std::vector<std::pair<int32_t, std::string>> data_lines(const std::string& bytes) {
  std::vector<std::pair<int32_t, std::string>> lines;
  size_t at = 0;
  for (size_t end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = bytes.substr(at, end - at);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.emplace_back(static_cast<int32_t>(at), line);
  }
  return lines;
}

std::string field(const std::string& line, int n) {
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    at = line.find(',', at);
    if (at == std::string::npos) return "";
    ++at;
  }
  return line.substr(at, line.find(',', at) - at);
}

class CallbookPropertyTest : public testing::RunFixture,
                             public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    book_.make(400);
    Case c = GetParam();
    mkbook::Options options;
    options.layout = c.old_layout ? mkbook::Layout::kOld : mkbook::Layout::kCurrent;
    options.block_size = c.block_size;
    mkbook::Records records;
    mkbook::Diagnostics diag;
    mkbook::Progress quiet;
    mkbook::read_records_text(book_.text(), records, diag, quiet);
    ASSERT_TRUE(mkbook::build_callbook(records, dir.file("book"), options, diag, quiet))
        << (diag.errors().empty() ? "" : diag.errors()[0]);
    book_dir_ = dir.file("book") + "/";
    callbook_.dir = book_dir_.c_str();
    callbook_.host_dir = book_dir_.c_str();
    callbook_.old_layout = c.old_layout;
    if (c.ends != Ends::kLayout) {
      for (Family family : {Family::kCall, Family::kName, Family::kState, Family::kZip}) {
        rewrite_ends(family);
      }
      data_dir_ = dir.path() + "/";
      callbook_.dir = data_dir_.c_str();  // the white pages stay in book/
    }
  }

  // The family's data file as built, written again beside book/ with the
  // case's line ends, and its index made again over the new positions.
  void rewrite_ends(Family family) {
    const Case c = GetParam();
    const std::string name = callbook::family_files(family).data_name;
    std::mt19937 rng(c.seed * 31 + static_cast<uint32_t>(family));
    auto chance = [&](int percent) {
      return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
    };
    const std::string layout_end = c.old_layout ? "\r\n" : "\n";
    std::vector<std::string> lines, ends;
    for (const auto& [pos, text] : data_lines(dir.read("book/" + name))) {
      const bool begins_key =
          !lines.empty() && callbook::compare_record_lines(family, lines.back().c_str(),
                                                           text.c_str()) != 0;
      std::string end = layout_end;
      if (c.ends == Ends::kAllCrLf || (pos > 0 && chance(begins_key ? 70 : 10))) {
        end = "\r" + end;
      }
      std::string line = text;
      // A record's last field takes the padding (a forwarding line has none
      // to spare). The reader takes 512 bytes and the LF of a CR LF pair
      // that they split: 511 characters, or 510 before CR CR LF.
      const size_t crs = end.size() - 1;
      const size_t longest = crs < 2 ? 511 : 512 - crs;
      if (std::count(line.begin(), line.end(), ',') == 14 && chance(8)) {
        line.resize(longest, 'R');
      } else if (c.ends == Ends::kStrayCrs && pos > 0 && chance(3)) {
        // In the last field, which no key and no index entry holds.
        const size_t last = line.rfind(',') + 1;
        line.insert(std::uniform_int_distribution<size_t>(last, line.size())(rng), "\r");
      }
      lines.push_back(line);
      ends.push_back(end);
    }
    (void)testing::write_book_with_ends(dir, family, lines, ends, c.block_size, c.old_layout);
  }

  // Runs a lookup; a run it ends is a failure.
  template <typename F>
  bool ran(const std::string& what, F f) {
    take_output();
    int status = status_of(f);
    if (status != -1) fail(what, "ended the run with status " + std::to_string(status));
    return status == -1;
  }

  void fail(const std::string& what, const std::string& how) {
    if (failures_.size() < 8) failures_.push_back(what + ": " + how);
    ++failure_count_;
  }

  void TearDown() override {
    EXPECT_EQ(failure_count_, 0u) << "seed " << GetParam().seed << ", first failures:\n"
                                  << [&] {
                                       std::string all;
                                       for (const std::string& f : failures_) all += f + "\n";
                                       return all;
                                     }();
    RunFixture::TearDown();
  }

  // Collects a listing's pages until one says the listing has ended.
  template <typename First, typename Next>
  std::string pages(const std::string& what, DialogueRecord& record, First first, Next next) {
    callbook::Page result = callbook::Page::kLast;
    std::string listed;
    if (!ran(what, [&] { result = first(callbook_, record, kListLimit); })) return listed;
    listed += take_output();
    for (int page = 0; result == callbook::Page::kMore && page < 1000; ++page) {
      if (!ran(what, [&] { result = next(callbook_, record, kListLimit); })) break;
      listed += take_output();
    }
    if (result != callbook::Page::kLast) fail(what, "the listing never ended");
    if (record.list_pos != 0)
      fail(what, "list_pos is " + std::to_string(record.list_pos) + " at the end");
    return listed;
  }

  static constexpr int kListLimit = 4;  // pages of three, so the listings page often

  // The name data file the lookups search.
  std::string name_data() const {
    return dir.read(GetParam().ends == Ends::kLayout ? "book/callbkn.dat" : "callbkn.dat");
  }

  RandomBook book_{GetParam().seed};
  std::string book_dir_;
  std::string data_dir_;
  callbook::Book callbook_;
  std::vector<std::string> failures_;
  size_t failure_count_ = 0;
};

TEST_P(CallbookPropertyTest, EveryStationIsFoundByItsCallSign) {
  std::map<std::string, const Station*> by_call;
  for (const Station& s : book_.stations) by_call[s.call] = &s;
  for (const Station& s : book_.stations) {
    if (!ran(s.call, [&] { callbook::call_sign_lookup(callbook_, s.call.c_str()); })) continue;
    std::string shown = out;
    if (shown.rfind(s.display_start(), 0) != 0) fail(s.call, "shows\n" + shown.substr(0, 200));
  }
  for (const Forward& f : book_.forwards) {
    if (!ran(f.from, [&] { callbook::call_sign_lookup(callbook_, f.from.c_str()); })) continue;
    std::string expected;
    for (int i = 0; i < f.hops; ++i) expected += "<31>\n";
    expected += by_call.at(f.station)->display_start();
    if (out.rfind(expected, 0) != 0) fail(f.from, "shows\n" + out.substr(0, 200));
  }
}

TEST_P(CallbookPropertyTest, EveryNameIsFoundFromItsFirstLine) {
  // The first line of each surname and of each surname and given name.
  std::map<std::string, int32_t> first_surname;
  std::map<std::pair<std::string, std::string>, int32_t> first_pair;
  for (const auto& [pos, line] : data_lines(name_data())) {
    if (pos == 0) continue;
    first_surname.emplace(field(line, 1), pos);
    first_pair.emplace(std::make_pair(field(line, 1), field(line, 3)), pos);
  }
  for (const auto& [surname, pos] : first_surname) {
    DialogueRecord record;
    snprintf(record.surname, sizeof record.surname, "%s", surname.c_str());
    int32_t found = 0;
    if (!ran(surname, [&] { found = callbook::surname_search(callbook_, record); })) continue;
    if (found != pos) {
      fail(surname, "found at " + std::to_string(found) + ", first line at " + std::to_string(pos) +
                        (out.empty() ? "" : "; printed " + out));
      continue;
    }
    for (const auto& [pair, pair_pos] : first_pair) {
      if (pair.first != surname) continue;
      DialogueRecord next = record;
      next.found_pos = found;
      snprintf(next.given_name, sizeof next.given_name, "%s", pair.second.c_str());
      callbook::Lookup result = callbook::Lookup::kNotFound;
      if (!ran(surname + " " + pair.second,
               [&] { result = callbook::given_name_search(callbook_, next); })) {
        continue;
      }
      if (result != callbook::Lookup::kFound || next.found_pos != pair_pos) {
        const char* said = result == callbook::Lookup::kFound ? "found" : "not found";
        fail(surname + " " + pair.second, std::string(said) + " at " +
                                              std::to_string(next.found_pos) + ", first line at " +
                                              std::to_string(pair_pos));
      }
    }
  }
}

TEST_P(CallbookPropertyTest, EveryCityAndZipListsExactlyItsStations) {
  std::map<std::string, std::string> by_city, by_zip;
  for (const Station& s : book_.stations) {
    by_city[s.state + s.city] += s.list_line();
    by_zip[s.zip] += s.list_line();
  }
  for (const auto& [key, expected] : by_city) {
    DialogueRecord record;
    snprintf(record.state_key, sizeof record.state_key, "%s", key.c_str());
    std::string listed = pages(key, record, callbook::state_first_page, callbook::state_next_page);
    if (listed != expected) fail(key, "lists\n" + listed + "instead of\n" + expected);
  }
  for (const auto& [zip, expected] : by_zip) {
    DialogueRecord record;
    snprintf(record.zip_code, sizeof record.zip_code, "%s", zip.c_str());
    std::string listed = pages(zip, record, callbook::zip_first_page, callbook::zip_next_page);
    if (listed != expected) fail(zip, "lists\n" + listed + "instead of\n" + expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Books, CallbookPropertyTest,
                         ::testing::Values(Case{1, false, 600}, Case{1, true, 600},
                                           Case{2, false, 1024}, Case{2, true, 1024},
                                           Case{3, false, 4096}, Case{3, true, 4096},
                                           Case{4, false, 600}, Case{4, true, 1024},
                                           Case{5, false, 600, Ends::kStrayCrs},
                                           Case{5, true, 600, Ends::kStrayCrs},
                                           Case{6, false, 1024, Ends::kStrayCrs},
                                           Case{6, true, 4096, Ends::kStrayCrs},
                                           Case{7, false, 600, Ends::kAllCrLf}),
                         case_name);

}  // namespace
}  // namespace torvel
