// torvel-benchgen: a large callbook of made-up stations for the benchmarks,
// the same bytes every time for the same size.
//
// The stations look like a national licence database: surnames, given names,
// cities and ZIP codes drawn with Zipf-like skew, so that the commonest
// surname spans hundreds of kilobytes of the name file at 1.5 million
// stations and the largest city and ZIP code hold thousands of stations; a
// few per cent of old call signs forward to a new one; a quarter of the
// stations have a white-pages text.
//
// Writes into the output directory:
//   records.txt      torvel-mkbook's input (stations and forwarding lines)
//   whitepages.txt   torvel-mkbook's white-pages input
//   look.txt         every line by its call sign as written, sorted bytewise,
//                    for look(1), which needs the file sorted by its search key
//   station.psv, forward.psv, whitepages.psv
//                    the same records for the SQL peer, "|"-separated
//   queries.txt      the questions the benchmark asks, "key value" a line
#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/common.h"
#include "tools/common/command_line.h"

namespace {

// splitmix64: small, fast and the same on every machine.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  uint32_t below(uint32_t n) { return static_cast<uint32_t>((next() >> 32) * n >> 32); }
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool chance(double p) { return unit() < p; }
  char letter() { return static_cast<char>('A' + below(26)); }

 private:
  uint64_t state_;
};

// Ranks 0..n-1 with weight 1 / (rank + 1 + offset)^exponent.
class Zipf {
 public:
  Zipf(size_t n, double exponent, double offset) : cdf_(n) {
    double sum = 0;
    for (size_t r = 0; r < n; ++r) {
      sum += 1.0 / std::pow(static_cast<double>(r) + 1.0 + offset, exponent);
      cdf_[r] = sum;
    }
  }
  size_t draw(Random& random) const {
    double u = random.unit() * cdf_.back();
    size_t r = static_cast<size_t>(std::upper_bound(cdf_.begin(), cdf_.end(), u) - cdf_.begin());
    return std::min(r, cdf_.size() - 1);
  }
  size_t size() const { return cdf_.size(); }

 private:
  std::vector<double> cdf_;
};

constexpr uint64_t kSeed = 0x70727665ull;  // fixed: the data set is part of the benchmark

// The commonest names at the top ranks; made-up names fill the long tail.
const char* const kSurnames[] = {
    "SMITH",    "JOHNSON",  "WILLIAMS", "BROWN",    "JONES",     "GARCIA",   "MILLER",
    "DAVIS",    "RODRIGUEZ", "MARTINEZ", "HERNANDEZ", "LOPEZ",   "GONZALEZ", "WILSON",
    "ANDERSON", "THOMAS",   "TAYLOR",   "MOORE",    "JACKSON",   "MARTIN",   "LEE",
    "PEREZ",    "THOMPSON", "WHITE",    "HARRIS",   "SANCHEZ",   "CLARK",    "RAMIREZ",
    "LEWIS",    "ROBINSON", "WALKER",   "YOUNG",    "ALLEN",     "KING",     "WRIGHT",
    "SCOTT",    "TORRES",   "NGUYEN",   "HILL",     "FLORES",    "GREEN",    "ADAMS",
    "NELSON",   "BAKER",    "HALL",     "RIVERA",   "CAMPBELL",  "MITCHELL", "CARTER",
    "ROBERTS"};
const char* const kGivenNames[] = {
    "JAMES",   "JOHN",    "ROBERT",  "MICHAEL", "WILLIAM", "DAVID",    "RICHARD", "JOSEPH",
    "THOMAS",  "CHARLES", "DANIEL",  "MATTHEW", "ANTHONY", "MARK",     "DONALD",  "STEVEN",
    "PAUL",    "ANDREW",  "KENNETH", "KEVIN",   "BRIAN",   "GEORGE",   "TIMOTHY", "RONALD",
    "EDWARD",  "JASON",   "JEFFREY", "RYAN",    "GARY",    "NICHOLAS", "ERIC",    "STEPHEN",
    "LARRY",   "FRANK",   "SCOTT",   "RAYMOND", "GREGORY", "SAMUEL",   "PATRICK", "DENNIS",
    "JERRY",   "WALTER",  "MARY",    "PATRICIA", "LINDA",  "BARBARA",  "SUSAN",   "KAREN",
    "NANCY",   "CAROL"};

// Two-letter state codes, each with a weight near its share of stations.
struct State {
  const char* code;
  double weight;
};
const State kStates[] = {
    {"CA", 11.8}, {"TX", 8.9}, {"FL", 6.8}, {"NY", 5.9}, {"PA", 3.9}, {"IL", 3.8}, {"OH", 3.5},
    {"GA", 3.2},  {"NC", 3.2}, {"MI", 3.0}, {"NJ", 2.8}, {"VA", 2.6}, {"WA", 2.4}, {"AZ", 2.2},
    {"MA", 2.1},  {"TN", 2.1}, {"IN", 2.0}, {"MO", 1.8}, {"MD", 1.8}, {"WI", 1.8}, {"CO", 1.8},
    {"MN", 1.7},  {"SC", 1.6}, {"AL", 1.5}, {"LA", 1.4}, {"KY", 1.3}, {"OR", 1.3}, {"OK", 1.2},
    {"CT", 1.1},  {"UT", 1.0}, {"IA", 1.0}, {"NV", 0.9}, {"AR", 0.9}, {"MS", 0.9}, {"KS", 0.9},
    {"NM", 0.6},  {"NE", 0.6}, {"ID", 0.6}, {"WV", 0.5}, {"HI", 0.4}, {"NH", 0.4}, {"ME", 0.4},
    {"RI", 0.3},  {"MT", 0.3}, {"DE", 0.3}, {"SD", 0.3}, {"ND", 0.2}, {"AK", 0.2}, {"VT", 0.2},
    {"WY", 0.2}};
constexpr size_t kStateCount = sizeof kStates / sizeof kStates[0];

const char* const kOnsets[] = {"B",  "BR", "C",  "CH", "D",  "DR", "F",  "G",  "GR", "H",
                               "J",  "K",  "KR", "L",  "M",  "N",  "P",  "PR", "R",  "S",
                               "SH", "ST", "T",  "TR", "V",  "W",  "Z",  ""};
const char* const kVowels[] = {"A", "E", "I", "O", "U", "AI", "EA", "OU", "IE", "O", "A", "E"};
const char* const kCodas[] = {"", "N", "R", "S", "L", "RT", "ND", "CK", "TH", "LL", "M", "NS"};
const char* const kSurnameEnds[] = {"SON", "MAN", "ER", "EY", "S", "", "", "", "BERG", "LEY",
                                    "TON", "SKI", "ING", "ELL"};
const char* const kPlaceStarts[] = {"ASH",  "OAK",   "ELM",  "PINE", "CEDAR", "MAPLE", "RIVER",
                                    "STONE", "LAKE", "HILL", "FAIR", "GREEN", "WEST",  "EAST",
                                    "NORTH", "SOUTH", "SPRING", "MILL", "BROOK", "RED",  "WHITE",
                                    "BLACK", "SILVER", "GOLD", "IRON", "CLEAR", "WOLF",  "BEAR"};
const char* const kPlaceEnds[] = {"FORD", "DALE", "VILLE", "TON", "FIELD", "WOOD", "BURG",
                                  "PORT", "VIEW", "CREEK", "RIDGE", "HAVEN", "MONT", "LAND",
                                  "WATER", "BRIDGE", "GATE", "HURST", " CITY", " SPRINGS",
                                  " FALLS", " JUNCTION"};
const char* const kPlacePrefixes[] = {"", "", "", "", "", "NEW ", "PORT ", "MOUNT ", "LAKE ",
                                      "FORT ", "SAINT "};
const char* const kStreets[] = {"MAIN",   "OAK",    "PINE",   "MAPLE",   "CEDAR",  "ELM",
                                "WASHINGTON", "LAKE", "HILL",  "PARK",    "CHURCH", "MILL",
                                "RIVER",  "SPRING", "FIRST",  "SECOND",  "THIRD",  "CENTER",
                                "HIGH",   "UNION",  "WALNUT", "CHESTNUT", "FOREST", "SUNSET"};
const char* const kStreetKinds[] = {"ST", "AVE", "RD", "LN", "DR", "CT", "WAY", "BLVD", "PL"};
const char* const kClasses[] = {"E", "E", "A", "G", "G", "G", "T", "T", "T", "T", "N", "P"};
const char* const kSuffixes[] = {"JR", "SR", "II", "III"};
const char* const kRemarks[] = {"CLUB STATION", "RACES", "ARES", "VE", "QSL VIA BUREAU",
                                "QSL DIRECT", "LIFE MEMBER"};
const char* const kBands[] = {"160 m", "80 m", "40 m", "20 m", "15 m", "10 m", "6 m", "2 m",
                              "70 cm", "23 cm"};
const char* const kModes[] = {"CW", "SSB", "FM", "packet", "RTTY", "satellite", "digital voice"};

template <size_t N>
const char* pick(Random& random, const char* const (&list)[N]) {
  return list[random.below(N)];
}

std::string syllable(Random& random) {
  return std::string(pick(random, kOnsets)) + pick(random, kVowels) + pick(random, kCodas);
}

// A vocabulary of `n` distinct names, the given list first, then made-up ones.
template <size_t N, typename Make>
std::vector<std::string> vocabulary(size_t n, const char* const (&top)[N], Random& random,
                                    size_t max_length, Make make) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const char* name : top) {
    if (names.size() == n) break;
    names.push_back(name);
    seen.insert(name);
  }
  while (names.size() < n) {
    std::string name = make(random);
    if (name.size() < 2 || name.size() > max_length || !seen.insert(name).second) continue;
    names.push_back(name);
  }
  return names;
}

struct City {
  std::string name;
  uint32_t state;
  std::vector<std::string> zips;
};

struct Station {
  std::string call;  // as written, Q1ABC
  uint32_t surname;
  uint32_t given;
  char initial;  // 0: none
  uint32_t city;
  uint32_t zip;  // index into the city's zips
  std::string fields;  // fields 1 to 14 joined by commas, with a leading comma
  bool whitepage = false;
};

// Call signs as written: one or two prefix letters, a digit, one to three
// suffix letters, in the proportions of a real allocation.
std::string draw_call(Random& random) {
  static const char kSingle[] = {'K', 'N', 'W'};
  static const char kDoubleFirst[] = {'A', 'K', 'N', 'W'};
  std::string call;
  uint32_t shape = random.below(100);
  bool two_prefix = shape >= 40 && shape < 99;  // 2x3, 2x2, 2x1
  if (two_prefix) {
    char first = kDoubleFirst[random.below(4)];
    call += first;
    call += first == 'A' ? static_cast<char>('A' + random.below(12)) : random.letter();
  } else {
    call += kSingle[random.below(3)];
  }
  call += static_cast<char>('0' + random.below(10));
  size_t suffix = shape < 40 ? 3 : shape < 75 ? 3 : shape < 87 ? 2 : shape < 95 ? 2 : 1;
  if (shape >= 99) suffix = 1 + random.below(2);
  for (size_t i = 0; i < suffix; ++i) call += random.letter();
  return call;
}

// YYDDD of a date in the given year.
std::string ordinal_date(Random& random, int year) {
  char text[8];
  snprintf(text, sizeof text, "%02d%03u", year % 100, 1 + random.below(365));
  return text;
}

std::string locator(Random& random) {
  std::string l;
  l += static_cast<char>('A' + random.below(18));
  l += static_cast<char>('A' + random.below(18));
  l += static_cast<char>('0' + random.below(10));
  l += static_cast<char>('0' + random.below(10));
  l += static_cast<char>('a' + random.below(24));
  l += static_cast<char>('a' + random.below(24));
  return l;
}

std::string whitepage_text(Random& random, const std::string& call) {
  std::string text = "QTH locator " + locator(random) + "; " + pick(random, kBands);
  for (uint32_t i = random.below(3); i > 0; --i) text += std::string(", ") + pick(random, kBands);
  text += std::string(", ") + pick(random, kModes);
  if (random.chance(0.5)) text += "; mailbox " + call + " at Q9BBS";
  if (random.chance(0.3)) text += "; skeds on request";
  return text.substr(0, 161);
}

struct Options {
  size_t stations = 1500000;
  std::string out;
};

bool parse_count(const std::string& text, size_t& value) {
  static const std::map<std::string, size_t> kLabels = {
      {"1.5k", 1500}, {"15k", 15000}, {"150k", 150000}, {"1.5M", 1500000}};
  auto it = kLabels.find(text);
  if (it != kLabels.end()) {
    value = it->second;
    return true;
  }
  char* end = nullptr;
  unsigned long long n = strtoull(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || n < 100 || n > 5000000) return false;
  value = static_cast<size_t>(n);
  return true;
}

class Writer {
 public:
  explicit Writer(const std::string& path) : path_(path), out_(path, std::ios::binary) {
    if (!out_) fail("cannot create");
  }
  std::ofstream& out() { return out_; }
  void close() {
    out_.close();
    if (!out_) fail("cannot write");
  }

 private:
  [[noreturn]] void fail(const char* what) {
    std::cerr << "torvel-benchgen: " << what << " " << path_ << "\n";
    std::exit(1);
  }
  std::string path_;
  std::ofstream out_;
};

constexpr char kUsage[] = "Usage: torvel-benchgen --stations N --out DIR\n";
constexpr char kHelp[] =
    "Writes a made-up callbook of N stations (1.5k, 15k, 150k, 1.5M or a number\n"
    "from 100 to 5000000) for the benchmarks: records.txt and whitepages.txt for\n"
    "torvel-mkbook, look.txt, the .psv files for the SQL peer and queries.txt.\n"
    "The same N gives the same bytes.\n"
    "\n"
    "  --stations N  how many stations (default 1.5M)\n"
    "  --out DIR     where the files go (required)\n"
    "  --help        this text\n"
    "  --version     the version\n";

int usage(std::ostream& out, int status) {
  out << kUsage << kHelp;
  return status;
}

int usage_error(const std::string& what) {
  return torvel::tools::usage_error("torvel-benchgen", kUsage, what);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  static const option kLong[] = {{"stations", required_argument, nullptr, 's'},
                                 {"out", required_argument, nullptr, 'o'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, 'V'},
                                 {nullptr, 0, nullptr, 0}};
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, ":", kLong, nullptr)) != -1;) {
    switch (c) {
      case 's':
        if (!parse_count(optarg, options.stations)) {
          return usage_error(std::string("--stations takes 1.5k, 15k, 150k, 1.5M or a number "
                                         "from 100 to 5000000, not \"") + optarg + "\"");
        }
        break;
      case 'o': options.out = optarg; break;
      case 'h': return usage(std::cout, 0);
      case 'V': return torvel::tools::print_version("torvel-benchgen");
      default: return usage_error(torvel::tools::option_problem(c, argv, optind));
    }
  }
  if (optind < argc) return usage_error(std::string("unexpected argument ") + argv[optind]);
  if (options.out.empty()) return usage_error("--out DIR is required");
  const size_t n = options.stations;
  const std::string dir = options.out + "/";

  // Vocabularies are fixed whatever the size, so a small callbook is a sample
  // of the same population, not a different one.
  Random names(kSeed ^ 1);
  std::vector<std::string> surnames =
      vocabulary(200000, kSurnames, names, 20, [](Random& r) {
        std::string s = syllable(r);
        for (uint32_t k = r.below(2); k > 0; --k) s += syllable(r);
        return s + pick(r, kSurnameEnds);
      });
  std::vector<std::string> given_names =
      vocabulary(5000, kGivenNames, names, 11, [](Random& r) {
        std::string s = syllable(r) + syllable(r);
        if (r.chance(0.3)) s += r.chance(0.5) ? "A" : "O";
        return s;
      });
  std::vector<std::string> place_names =
      vocabulary(30000, kPlaceStarts, names, 38, [](Random& r) {
        std::string s = pick(r, kPlacePrefixes);
        s += r.chance(0.5) ? std::string(pick(r, kPlaceStarts)) : syllable(r) + syllable(r);
        return s + pick(r, kPlaceEnds);
      });
  // The bare starts are no city names; keep only composed ones.
  place_names.erase(place_names.begin(),
                    place_names.begin() + static_cast<long>(std::size(kPlaceStarts)));

  Zipf surname_rank(surnames.size(), 1.0, 30);
  Zipf given_rank(given_names.size(), 1.1, 3);
  Zipf initial_rank(26, 0.7, 0);
  Zipf city_rank(place_names.size(), 1.0, 20);

  // Cities: a state each (by the states' weights); larger cities get more ZIP
  // codes, handed out in state order so each state has a range of its own.
  std::vector<double> state_cdf;
  double total_weight = 0;
  for (const State& s : kStates) state_cdf.push_back(total_weight += s.weight);
  std::vector<City> cities(place_names.size());
  std::vector<std::vector<uint32_t>> state_cities(kStateCount);
  size_t zip_total = 0;
  for (size_t r = 0; r < cities.size(); ++r) {
    City& c = cities[r];
    c.name = place_names[r];
    double u = names.unit() * total_weight;
    c.state = static_cast<uint32_t>(std::upper_bound(state_cdf.begin(), state_cdf.end(), u) -
                                    state_cdf.begin());
    if (c.state >= kStateCount) c.state = kStateCount - 1;
    size_t zips = static_cast<size_t>(std::ceil(10.0 / std::sqrt(static_cast<double>(r + 1))));
    c.zips.resize(zips);
    zip_total += zips;
    state_cities[c.state].push_back(static_cast<uint32_t>(r));
  }
  const size_t zip_step = std::max<size_t>(1, 99000 / zip_total);
  size_t next_zip = 501;
  for (const std::vector<uint32_t>& list : state_cities) {
    for (uint32_t r : list) {
      for (std::string& z : cities[r].zips) {
        char text[8];
        snprintf(text, sizeof text, "%05zu", next_zip);
        z = text;
        next_zip += zip_step;
      }
    }
  }

  // Stations.
  Random random(kSeed ^ (static_cast<uint64_t>(n) << 8));
  std::unordered_set<std::string> calls;
  calls.reserve(n * 2);
  std::vector<Station> stations(n);
  for (Station& s : stations) {
    do s.call = draw_call(random);
    while (!calls.insert(s.call).second);
    s.surname = static_cast<uint32_t>(surname_rank.draw(random));
    s.given = static_cast<uint32_t>(given_rank.draw(random));
    s.initial = random.chance(0.25) ? 0 : static_cast<char>('A' + initial_rank.draw(random));
    s.city = static_cast<uint32_t>(city_rank.draw(random));
    // ZIP codes within a city are skewed too: the first one is the busiest.
    const City& city = cities[s.city];
    uint32_t z = 0;
    if (city.zips.size() > 1) {
      Zipf within(city.zips.size(), 1.0, 0);
      z = static_cast<uint32_t>(within.draw(random));
    }
    s.zip = z;
    int licensed = 1955 + static_cast<int>(random.below(70));
    int changed = licensed + static_cast<int>(random.below(static_cast<uint32_t>(2025 - licensed)));
    int expires = changed + 10;
    std::string address;
    if (random.chance(0.05)) {
      address = "PO BOX " + std::to_string(1 + random.below(9999));
    } else {
      address = std::to_string(1 + random.below(9999)) + " " + pick(random, kStreets) + " " +
                pick(random, kStreetKinds);
    }
    std::string f = ",";
    f += surnames[s.surname];
    f += ",";
    if (random.chance(0.04)) f += pick(random, kSuffixes);
    f += "," + given_names[s.given] + ",";
    if (s.initial) f += s.initial;
    f += "," + ordinal_date(random, licensed) + "," + ordinal_date(random, changed) + "," +
         ordinal_date(random, expires) + "," + address + "," + city.name + "," +
         kStates[city.state].code + "," + city.zips[s.zip] + "," + pick(random, kClasses) + ",";
    s.fields = f;  // field 13 (a previous call sign) and 14 are added below
    s.whitepage = random.chance(0.25);
  }

  // Forwarding: 3 per cent of old call signs now answer with a station's.
  struct Forward {
    std::string old_call;
    uint32_t station;
  };
  std::vector<Forward> forwards;
  std::vector<std::string> previous(n);
  for (size_t i = 0, count = n * 3 / 100; i < count; ++i) {
    Forward f;
    do f.old_call = draw_call(random);
    while (!calls.insert(f.old_call).second);
    f.station = random.below(static_cast<uint32_t>(n));
    if (previous[f.station].empty()) previous[f.station] = f.old_call;
    forwards.push_back(f);
  }
  std::vector<std::string> remarks(n);
  for (size_t i = 0; i < n; ++i) {
    if (random.chance(0.1)) remarks[i] = pick(random, kRemarks);
  }
  auto line_of = [&](size_t i) {
    return stations[i].call + stations[i].fields + previous[i] + "," + remarks[i];
  };

  // torvel-mkbook's inputs, stations and forwarding lines interleaved as an
  // export in no particular order would have them.
  {
    Writer records(dir + "records.txt");
    size_t f = 0;
    for (size_t i = 0; i < n; ++i) {
      records.out() << line_of(i) << "\n";
      while (f < forwards.size() && f * n < i * forwards.size()) {
        records.out() << forwards[f].old_call << "," << stations[forwards[f].station].call << "\n";
        ++f;
      }
    }
    for (; f < forwards.size(); ++f) {
      records.out() << forwards[f].old_call << "," << stations[forwards[f].station].call << "\n";
    }
    records.close();
  }
  std::vector<std::string> page_texts(n);
  {
    Writer pages(dir + "whitepages.txt");
    Writer psv(dir + "whitepages.psv");
    for (size_t i = 0; i < n; ++i) {
      if (!stations[i].whitepage) continue;
      page_texts[i] = whitepage_text(random, stations[i].call);
      pages.out() << stations[i].call << " " << page_texts[i] << "\n";
      psv.out() << stations[i].call << "|" << page_texts[i] << "\n";
    }
    pages.close();
    psv.close();
  }
  {
    std::vector<std::string> lines;
    lines.reserve(n + forwards.size());
    for (size_t i = 0; i < n; ++i) lines.push_back(line_of(i));
    for (const Forward& f : forwards) lines.push_back(f.old_call + "," + stations[f.station].call);
    std::sort(lines.begin(), lines.end());
    Writer look(dir + "look.txt");
    for (const std::string& l : lines) look.out() << l << "\n";
    look.close();
  }
  {
    Writer station(dir + "station.psv");
    for (size_t i = 0; i < n; ++i) {
      std::string l = line_of(i);
      std::replace(l.begin(), l.end(), ',', '|');
      station.out() << l << "\n";
    }
    station.close();
    Writer forward(dir + "forward.psv");
    for (const Forward& f : forwards) {
      forward.out() << f.old_call << "|" << stations[f.station].call << "\n";
    }
    forward.close();
  }

  // The questions. A call sign with a white-pages text, so the hit reads the
  // white pages through; a miss next to it in the call-sign order, so the scan
  // meets a record after it; a forwarding line to a station.
  Random choose(kSeed ^ 7);
  size_t hit = choose.below(static_cast<uint32_t>(n));
  while (!stations[hit].whitepage) hit = (hit + 1) % n;
  std::string miss = stations[hit].call;
  for (char c = 'A'; calls.count(miss) != 0 && c <= 'Z'; ++c) miss.back() = c;
  if (calls.count(miss) != 0) {
    std::cerr << "torvel-benchgen: no call sign next to " << stations[hit].call << " is free\n";
    return 1;
  }
  const Forward& forward = forwards[choose.below(static_cast<uint32_t>(forwards.size()))];

  // The commonest surname; its given name and initial from the middle of its
  // lines in the name file's order, so the given-name search reads about half
  // of the surname's lines, as an average user of that surname would.
  std::vector<uint32_t> surname_count(surnames.size());
  for (const Station& s : stations) ++surname_count[s.surname];
  uint32_t top = static_cast<uint32_t>(
      std::max_element(surname_count.begin(), surname_count.end()) - surname_count.begin());
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t top_bytes = 0;
  for (size_t i = 0; i < n; ++i) {
    if (stations[i].surname != top) continue;
    const Station& s = stations[i];
    pairs.emplace_back(given_names[s.given], s.initial ? std::string(1, s.initial) : "");
    top_bytes += line_of(i).size() + 1;
  }
  std::stable_sort(pairs.begin(), pairs.end());
  const auto& median = pairs[pairs.size() / 2];

  // A surname that is not in the book and sorts just before the commonest:
  // the browse page then starts at the surname before it and has to cross the
  // commonest surname's lines to reach the next one.
  std::vector<std::string> present;
  for (size_t r = 0; r < surnames.size(); ++r) {
    if (surname_count[r] > 0) present.push_back(surnames[r]);
  }
  std::sort(present.begin(), present.end());
  const std::string& largest = surnames[top];
  size_t at = static_cast<size_t>(std::lower_bound(present.begin(), present.end(), largest) -
                                  present.begin());
  std::string browse = at == 0 ? std::string("A") : present[at - 1] + "A";
  if (browse >= largest) browse = present[at - 1] + "0";
  // The surname prompt keeps 20 characters; a longer key would be cut back
  // onto the surname before it.
  if (browse.size() > 20) {
    std::cerr << "torvel-benchgen: the surname before " << largest << " is too long to browse from\n";
    return 1;
  }

  // The largest city and the largest ZIP code.
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> zip_count;
  std::vector<uint32_t> city_count(cities.size());
  for (const Station& s : stations) {
    ++city_count[s.city];
    ++zip_count[{s.city, s.zip}];
  }
  uint32_t big_city = static_cast<uint32_t>(
      std::max_element(city_count.begin(), city_count.end()) - city_count.begin());
  auto big_zip = std::max_element(zip_count.begin(), zip_count.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; });

  Writer queries(dir + "queries.txt");
  auto& q = queries.out();
  q << "stations " << n << "\n"
    << "forwarding " << forwards.size() << "\n"
    << "call_hit " << stations[hit].call << "\n"
    << "call_miss " << miss << "\n"
    << "call_forward " << forward.old_call << "\n"
    << "call_forward_target " << stations[forward.station].call << "\n"
    << "surname " << largest << "\n"
    << "surname_lines " << surname_count[top] << "\n"
    << "surname_bytes " << top_bytes << "\n"
    << "given " << median.first << "\n"
    << "initial " << median.second << "\n"
    << "browse " << browse << "\n"
    << "state " << kStates[cities[big_city].state].code << "\n"
    << "city " << cities[big_city].name << "\n"
    << "city_stations " << city_count[big_city] << "\n"
    << "zip " << cities[big_zip->first.first].zips[big_zip->first.second] << "\n"
    << "zip_stations " << big_zip->second << "\n";
  queries.close();
  return 0;
}
