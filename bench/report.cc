#include "bench/report.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "bench/common.h"

namespace torvel::bench {
namespace {

namespace fs = std::filesystem;

// Zero is a real figure and is printed as a number; only a negative one becomes a dash.
std::string opt(int64_t v) { return v < 0 ? "-" : with_commas(v); }

// The lowest and highest median of the repeats: "1.03-1.07".
std::string spread(double low, double high) { return fixed(low, 2) + "-" + fixed(high, 2); }

}  // namespace

// A const at namespace scope is private to its file unless it is declared extern first, so this
// line is what lets other files link to the definition below.
extern const char kDatHeader[];
// The columns stand in the order in which dat_line writes them and parse_dat_line reads them. The
// reader goes by position, not by name, so a change of order has to be made in all three places.
const char kDatHeader[] =
    "#size\tstations\tquestion\tprogram\twall_ns\twall_p25_ns\twall_p75_ns\tcpu_ns\twall_ratio\t"
    "cpu_ratio\tfaults\toutput_bytes\tsyscalls\topens\treads\tseeks\tread_bytes\tdata_reads\t"
    "data_bytes\tdata_mapped\tallocs\tinstructions\trepeats\tmin_ratio\tpeak_kb\twall_ratio_low\t"
    "wall_ratio_high\tmin_ratio_low\tmin_ratio_high\tlead\tlead_low\tlead_high";

// Figures that were not measured are written as their negative numbers, not as dashes, so that
// parse_dat_line can read them back. Times lose their fractions of a nanosecond and ratios keep
// three decimals.
std::string dat_line(const Row& r) {
  std::ostringstream s;
  s << r.size << '\t' << r.stations << '\t' << r.question << '\t' << r.program << '\t'
    << fixed(r.wall, 0) << '\t' << fixed(r.wall_p25, 0) << '\t' << fixed(r.wall_p75, 0) << '\t'
    << fixed(r.cpu, 0) << '\t' << fixed(r.wall_ratio, 3) << '\t' << fixed(r.cpu_ratio, 3) << '\t'
    << r.faults << '\t' << r.output_bytes << '\t' << r.syscalls << '\t' << r.opens << '\t'
    << r.reads << '\t' << r.seeks << '\t' << r.read_bytes << '\t' << r.data_reads << '\t'
    << r.data_bytes << '\t' << r.data_mapped << '\t' << r.allocs << '\t' << r.instructions << '\t'
    << (r.repeats ? 1 : 0) << '\t' << fixed(r.min_ratio, 3) << '\t' << r.peak_kb;
  for (double v : {r.wall_ratio_low, r.wall_ratio_high, r.min_ratio_low, r.min_ratio_high, r.lead,
                   r.lead_low, r.lead_high}) {
    s << '\t' << fixed(v, 3);
  }
  return s.str();
}

// Fields are split at white space, so an empty text field, or one with a space in it, would shift
// everything after it. On a line that ends early the stream fails, and the remaining fields keep
// the values a new Row has.
Row parse_dat_line(const std::string& line) {
  std::istringstream s(line);
  Row r;
  int repeats = 0;
  s >> r.size >> r.stations >> r.question >> r.program >> r.wall >> r.wall_p25 >> r.wall_p75 >>
      r.cpu >> r.wall_ratio >> r.cpu_ratio >> r.faults >> r.output_bytes >> r.syscalls >> r.opens >>
      r.reads >> r.seeks >> r.read_bytes >> r.data_reads >> r.data_bytes >> r.data_mapped >>
      r.allocs >> r.instructions >> repeats >> r.min_ratio >> r.peak_kb >> r.wall_ratio_low >>
      r.wall_ratio_high >> r.min_ratio_low >> r.min_ratio_high >> r.lead >> r.lead_low >>
      r.lead_high;
  r.repeats = repeats != 0;
  return r;
}

// The column widths appear twice, in the heading and in the row loop, and must be changed
// together. `timed` has to add the same columns in both.
std::string table_text(const std::vector<Row>& rows, bool timed) {
  std::ostringstream t;
  t << pad("question", 27, true) << pad("program", 8, true);
  if (timed) {
    t << pad("wall ms", 9) << pad("xfloor", 7) << pad("repeats", 11) << pad("xmin", 6)
      << pad("repeats", 11) << pad("CPU ms", 8) << pad("xfloor", 7);
  }
  t << pad("faults", 7) << pad("peak KB", 8) << pad("out B", 7) << pad("calls", 6) << pad("reads", 6) << pad("seeks", 6)
    << pad("read B", 10) << pad("book B", 10) << pad("allocs", 7) << pad("instructions", 13)
    << "\n";
  // The title is printed only where the question changes, so the rows of one question must stand
  // next to each other.
  std::string last_question;
  for (const Row& r : rows) {
    std::string q = r.question == last_question ? "" : title_of(r.question);
    last_question = r.question;
    t << pad(q, 27, true) << pad(r.program, 8, true);
    if (timed) {
      // The quotient of two real times is positive, so zero or less means there was no minimum-I/O
      // run to pair with, and both columns show a dash.
      const bool min = r.min_ratio > 0;
      // Times are kept in nanoseconds and shown in milliseconds: 412000 prints as 0.412.
      t << pad(fixed(r.wall / 1e6, 3), 9) << pad(fixed(r.wall_ratio, 2), 7)
        << pad(spread(r.wall_ratio_low, r.wall_ratio_high), 11)
        << pad(min ? fixed(r.min_ratio, 2) : "-", 6)
        << pad(min ? spread(r.min_ratio_low, r.min_ratio_high) : "-", 11)
        << pad(fixed(r.cpu / 1e6, 3), 8) << pad(fixed(r.cpu_ratio, 2), 7);
    }
    std::string book = opt(r.data_bytes);
    // Pages of a mapped file come in without read calls, so a count of bytes read would say
    // nothing about it.
    if (r.data_mapped > 0) book = "mmap";
    // The star goes only on a measured instruction count that was not confirmed by an equal second
    // one; a dash never gets it.
    t << pad(std::to_string(r.faults), 7) << pad(opt(r.peak_kb), 8)
      << pad(std::to_string(r.output_bytes), 7)
      << pad(opt(r.syscalls), 6) << pad(opt(r.reads), 6) << pad(opt(r.seeks), 6)
      << pad(opt(r.read_bytes), 10) << pad(book, 10) << pad(opt(r.allocs), 7)
      << pad(opt(r.instructions) + (r.instructions >= 0 && !r.repeats ? "*" : ""), 13) << "\n";
  }
  return t.str();
}

namespace {

// The start-up rows are shown for what they tell; the targets are about the
// questions.
bool is_question(const Row& r) { return r.question != "floor" && r.question != "usage" && r.question != "start"; }

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

// One question's figure; low and high, where given, the spread of its repeats.
struct Figure {
  double value = 0;
  std::string name;
  double low = 0, high = 0;
};

// "1.39 x (name: given name) to 1.70 x (call sign, forwarded)", or one
// figure; a figure that several questions share names them, or counts them
// when there are more than three. A figure with a spread shows it after the
// value: "1.39 x [1.37-1.41]".
std::string range_text(const std::vector<Figure>& figures, int decimals, const std::string& unit) {
  auto by_value = [](const Figure& a, const Figure& b) { return a.value < b.value; };
  // Both iterators are dereferenced below, so `figures` must not be empty; each caller makes sure
  // of that before it calls.
  auto [lo, hi] = std::minmax_element(figures.begin(), figures.end(), by_value);
  auto at = [&](const Figure& figure) {
    std::vector<std::string> names;
    for (const Figure& f : figures) {
      // Figures are compared as they print, not as doubles. At two decimals 1.391 and 1.394 are
      // both 1.39, so with a third figure of 1.70 the text names the first two together at the low
      // end and the third at the high end.
      if (fixed(f.value, decimals) == fixed(figure.value, decimals)) names.push_back(f.name);
    }
    std::string text = fixed(figure.value, decimals) + unit;
    // A spread belongs to one question's repeats, so it is dropped when several share the figure.
    // Counts such as allocations leave `high` at 0 and show none.
    if (figure.high > 0 && names.size() == 1) text += " [" + spread(figure.low, figure.high) + "]";
    text += " (";
    if (names.size() > 3) return text + std::to_string(names.size()) + " questions)";
    for (size_t i = 0; i < names.size(); ++i) text += (i ? "; " : "") + names[i];
    return text + ")";
  };
  const bool one = fixed(lo->value, decimals) == fixed(hi->value, decimals);
  return one ? at(*lo) : at(*lo) + " to " + at(*hi);
}

// One target over the torvel questions: how many are within the limit, the
// range of the figure and the verdict.
std::string ratio_target(const std::vector<Row>& rows, const std::string& title, double limit,
                         double Row::*figure, double Row::*low, double Row::*high) {
  // The member pointers let one body serve both targets: `r.*figure` is wall_ratio in one call and
  // min_ratio in the other, each with its own low and high.
  std::vector<Figure> figures;
  int within = 0;
  for (const Row& r : rows) {
    // Without the last test a ratio that was never measured would count as within the limit.
    if (r.program != "torvel" || !is_question(r) || r.*figure <= 0) continue;
    figures.push_back({r.*figure, title_of(r.question), r.*low, r.*high});
    // The limit is held against the unrounded ratio, so 1.004 misses a limit of 1.00 although it
    // prints as 1.00.
    if (r.*figure <= limit) ++within;
  }
  // With nothing measured the target gets no line, rather than a verdict of 0 out of 0.
  if (figures.empty()) return "";
  return "  " + title + ": " + std::to_string(within) + " of " + std::to_string(figures.size()) +
         " questions; " + range_text(figures, 2, " x") + ": " +
         verdict(within == static_cast<int>(figures.size())) + "\n";
}

}  // namespace

std::string targets_text(const std::vector<Row>& rows, const std::string& size, bool timed) {
  std::ostringstream t;
  // Holds pointers into `rows`, used further down to find the usage and floor rows. If a question
  // and program occur twice, the later row wins.
  std::map<std::pair<std::string, std::string>, const Row*> by;
  for (const Row& r : rows) by[{r.question, r.program}] = &r;
  t << "Targets at " << size
    << " (ratios are medians of paired runs, [the repeats' lowest-highest]; the targets on time "
       "are set at 1.5M):\n";
  if (timed) {
    t << ratio_target(rows, "at most 1.00 x the static glibc floor", 1.00, &Row::wall_ratio,
                      &Row::wall_ratio_low, &Row::wall_ratio_high)
      << ratio_target(rows, "within 1.05 x the minimum-I/O row", 1.05, &Row::min_ratio,
                      &Row::min_ratio_low, &Row::min_ratio_high);
    for (const auto& [peer, limit] : {std::pair{"look", 2.0}, {"cdb", 2.0}, {"sqlite3", 1.5}}) {
      std::vector<Figure> leads;
      // A lead is the peer's wall time over torvel's, so here the limit is a minimum, the reverse
      // of ratio_target. If sqlite3 takes 3 ms where torvel takes 1.5, the lead is 2.00 and meets
      // 1.5. One question below the limit is enough to fail the peer.
      bool all = true;
      for (const Row& r : rows) {
        if (r.program != peer || r.lead <= 0) continue;
        leads.push_back({r.lead, title_of(r.question), r.lead_low, r.lead_high});
        all = all && r.lead >= limit;
      }
      // `all` starts out true, so a peer without figures has to be skipped or it would be reported
      // as met.
      if (leads.empty()) continue;
      t << "  at least " << fixed(limit, 1) << " x ahead of "
        << (peer == std::string("cdb") ? "cdb -q" : peer) << ": " << range_text(leads, 2, " x")
        << ": " << verdict(all) << "\n";
    }
  }
  // A variant against torvel, question by question: the way to judge a fix.
  std::set<std::string> variants;
  for (const Row& r : rows) {
    // A variant is recognised by elimination: its rows have a lead and belong to none of the three
    // peers. A new peer therefore has to be named here as well as in the list above, or it would
    // be reported as a variant.
    if (r.lead > 0 && r.program != "look" && r.program != "cdb" && r.program != "sqlite3") {
      variants.insert(r.program);
    }
  }
  // There is no limit and no verdict for a variant. A figure of 0.950 means that it took 5% less
  // time than torvel, and one above 1 that it was slower.
  for (const std::string& v : variants) {
    std::vector<Figure> ratios;
    for (const Row& r : rows) {
      if (r.program == v && r.lead > 0) {
        ratios.push_back({r.lead, title_of(r.question), r.lead_low, r.lead_high});
      }
    }
    t << "  variant " << v << ", its wall time over torvel's: " << range_text(ratios, 3, " x")
      << "\n";
  }
  // Allocations on the run's path are those beyond what the same build makes
  // before it opens any file (its usage row: the C library's start-up).
  auto usage = by.find({"usage", "torvel"});
  std::vector<Figure> allocs;
  for (const Row& r : rows) {
    if (r.program == "torvel" && r.question != "usage" && r.allocs >= 0) {
      allocs.push_back({static_cast<double>(r.allocs), title_of(r.question)});
    }
  }
  // The usage row is the base of the comparison, so without a measured one the whole line is left
  // out.
  if (usage != by.end() && usage->second->allocs >= 0 && !allocs.empty()) {
    const int64_t start_up = usage->second->allocs;
    bool none = true;
    // The bar is the start-up count, not zero: with 3 allocations in the usage row, a question
    // that makes 3 passes and one that makes 4 fails the target.
    for (const Figure& a : allocs) none = none && a.value <= static_cast<double>(start_up);
    t << "  no heap allocation on the run's path: " << range_text(allocs, 0, "")
      << " per run against " << start_up << " in the start-up alone";
    auto floor = by.find({"floor", "floor"});
    // The floor's count is printed for comparison only and plays no part in the verdict.
    if (floor != by.end() && floor->second->allocs >= 0) {
      t << " (the static glibc floor: " << floor->second->allocs << ")";
    }
    t << ": " << verdict(none) << "\n";
  }
  std::vector<Figure> peaks;
  for (const Row& r : rows) {
    // is_question is not asked here, so start-up rows of torvel that have a peak figure count
    // towards this target too.
    if (r.program == "torvel" && r.peak_kb >= 0) {
      peaks.push_back({static_cast<double>(r.peak_kb), title_of(r.question)});
    }
  }
  if (!peaks.empty()) {
    bool within = true;
    for (const Figure& p : peaks) within = within && p.value <= 256;
    t << "  peak memory of a run at most 256 KB: " << range_text(peaks, 0, " KB") << ": "
      << verdict(within) << "\n";
  }
  return t.str();
}

// Rows come out in the order of kQuestions, and within a question in the order of `programs`,
// whatever the order of `list`. A candidate whose question or program is in neither gets no row.
// With `timed` false the samples are not touched, and the times and ratios stay as a new Row has
// them.
std::vector<Row> rows_of(const std::vector<Candidate>& list, const std::string& size,
                         int64_t stations, bool timed, int repeats,
                         const std::vector<Variant>& variants) {
  // This order is also the order of the table: variants come straight after torvel, so that the
  // two can be compared line by line, and the peers come last.
  std::vector<std::string> programs = {"floor", "musl", "min-io", "torvel"};
  for (const Variant& v : variants) programs.push_back(v.name);
  for (const char* peer : {"look", "cdb", "sqlite3"}) programs.push_back(peer);
  // By question: the runs each ratio pairs with, made in the same rounds.
  std::map<std::string, const Candidate*> minimum, torvel;
  // Collected before any row is built, because a row may have to be paired with a candidate that
  // stands later in the list. The pointers lead into `list`, which stays unchanged throughout.
  for (const Candidate& c : list) {
    if (c.program == "min-io") minimum[c.question] = &c;
    if (c.program == "torvel") torvel[c.question] = &c;
  }
  std::vector<Row> rows;
  for (const Question& q : kQuestions) {
    for (const std::string& program : programs) {
      for (const Candidate& c : list) {
        if (c.question != q.id || c.program != program) continue;
        Row r;
        r.size = size;
        r.stations = stations;
        r.question = c.question;
        r.program = c.program;
        if (timed) {
          const Samples& s = c.samples;
          r.wall = quantile(s.wall, 0.5);
          r.wall_p25 = quantile(s.wall, 0.25);
          r.wall_p75 = quantile(s.wall, 0.75);
          r.cpu = quantile(s.cpu, 0.5);
          // A median of ratios, not a ratio of medians, so it need not equal r.wall over the
          // floor's median. In one repeat, runs of 10, 20 and 30 against floors of 10, 5 and 20
          // give 1, 4 and 1.5, whose median is 1.5, while the medians alone would give 20 / 10 =
          // 2.
          const PairedRatio to_floor = paired_ratio(s.wall, s.floor_wall, repeats);
          r.wall_ratio = to_floor.median;
          r.wall_ratio_low = to_floor.low;
          r.wall_ratio_high = to_floor.high;
          r.cpu_ratio = paired_ratio(s.cpu, s.floor_cpu, repeats).median;
          // The min-io row finds itself here and is compared with its own samples, which gives it
          // a ratio of 1.
          if (auto m = minimum.find(c.question); m != minimum.end()) {
            const PairedRatio to_min = paired_ratio(s.wall, m->second->samples.wall, repeats);
            r.min_ratio = to_min.median;
            r.min_ratio_low = to_min.low;
            r.min_ratio_high = to_min.high;
          }
          // torvel and min-io are kept out because targets_text takes any row with a lead that is
          // not a peer's for a variant, and would list them as such.
          if (auto t = torvel.find(c.question); c.program != "torvel" && c.program != "min-io" &&
                                                  t != torvel.end()) {
            const PairedRatio lead = paired_ratio(s.wall, t->second->samples.wall, repeats);
            r.lead = lead.median;
            r.lead_low = lead.low;
            r.lead_high = lead.high;
          }
          // Timed runs give a fault count per run, so the median is taken; otherwise the one count
          // in the figures has to do.
          r.faults = static_cast<int64_t>(quantile(s.faults, 0.5));
        } else {
          r.faults = c.figures.minor_faults;
        }
        r.output_bytes = static_cast<int64_t>(c.output_bytes);
        const Figures& f = c.figures;
        r.peak_kb = f.peak_kb;
        // A negative instruction count marks a candidate that was not profiled. Its call, byte and
        // allocation fields are then not copied and keep the values of a new Row.
        if (f.profile.instructions >= 0) {
          r.syscalls = f.io.syscalls;
          r.opens = f.io.opens;
          r.reads = f.io.reads;
          r.seeks = f.io.seeks;
          r.read_bytes = f.io.read_bytes;
          r.data_reads = f.io.data_reads;
          r.data_bytes = f.io.data_bytes;
          r.data_mapped = f.io.data_mapped;
          r.allocs = f.profile.allocations;
          r.instructions = f.profile.instructions;
          r.repeats = f.instructions_again == f.profile.instructions;
        }
        rows.push_back(r);
      }
    }
  }
  return rows;
}

namespace {

// The median over rounds of a's run less b's, both made in the same round.
double paired_difference(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  std::vector<int64_t> d;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) d.push_back(a[i] - b[i]);
  return quantile(d, 0.5);
}

}  // namespace

std::string priced_gap_text(const std::vector<Candidate>& list, const std::vector<Row>& rows) {
  const Candidate *bare = nullptr, *calls = nullptr, *faults = nullptr;
  for (const Candidate& c : list) {
    if (c.question != "price") continue;
    if (c.program == "min-io") bare = &c;
    if (c.program == "calls") calls = &c;
    if (c.program == "faults") faults = &c;
  }
  if (!bare || !calls || !faults || bare->samples.wall.empty() ||
      bare->figures.profile.instructions < 0) {
    return "";
  }
  // Priced by what the runs really made: strace's calls, the kernel's faults.
  const int64_t more_calls = calls->figures.io.syscalls - bare->figures.io.syscalls;
  const double more_faults =
      quantile(faults->samples.faults, 0.5) - quantile(bare->samples.faults, 0.5);
  if (more_calls <= 0 || more_faults <= 0) return "";
  const double call_ns = paired_difference(calls->samples.wall, bare->samples.wall) /
                         static_cast<double>(more_calls);
  const double fault_ns = paired_difference(faults->samples.wall, bare->samples.wall) / more_faults;

  std::ostringstream t;
  t << "The gap to the minimum-I/O row, priced. Here a system call costs " << fixed(call_ns / 1e3, 2)
    << " us (an fstat) and a page\nfault " << fixed(fault_ns / 1e3, 2)
    << " us: the minimum-I/O program with " << more_calls << " calls or " << fixed(more_faults, 0)
    << " faults more, less the same program without\nthem (medians of pairs in the same rounds). "
       "Each question's ratio to its row is 1, plus the calls and\nfaults torvel makes beyond the "
       "row at those prices, plus the rest, set against its instructions\nbeyond the row's (a call "
       "that walks a path or takes a lock costs more than an fstat: that is\nin the rest too).\n";
  t << pad("question", 27, true) << pad("x min", 6) << pad("calls", 7) << pad("faults", 7)
    << pad("instructions", 13) << pad("calls", 7) << pad("faults", 7) << pad("instr.", 7)
    << pad("ns/instr.", 10) << "\n";
  std::map<std::string, const Row*> minimum;
  for (const Row& r : rows) {
    if (r.program == "min-io") minimum[r.question] = &r;
  }
  for (const Row& r : rows) {
    if (r.program != "torvel" || r.min_ratio <= 0 || r.instructions < 0) continue;
    auto m = minimum.find(r.question);
    if (m == minimum.end() || m->second->instructions < 0) continue;
    const Row& row = *m->second;
    const int64_t d_calls = r.syscalls - row.syscalls;
    const int64_t d_faults = r.faults - row.faults;
    const int64_t d_instructions = r.instructions - row.instructions;
    const double calls_share = static_cast<double>(d_calls) * call_ns / row.wall;
    const double faults_share = static_cast<double>(d_faults) * fault_ns / row.wall;
    const double rest = r.min_ratio - 1 - calls_share - faults_share;
    const double per_instruction =
        d_instructions > 0 ? rest * row.wall / static_cast<double>(d_instructions) : 0;
    auto signed_count = [](int64_t n) { return (n > 0 ? "+" : "") + with_commas(n); };
    t << pad(title_of(r.question), 27, true) << pad(fixed(r.min_ratio, 2), 6)
      << pad(signed_count(d_calls), 7) << pad(signed_count(d_faults), 7)
      << pad(signed_count(d_instructions), 13) << pad(fixed(calls_share, 3), 7)
      << pad(fixed(faults_share, 3), 7) << pad(fixed(rest, 3), 7)
      << pad(d_instructions > 0 ? fixed(per_instruction, 2) : "-", 10) << "\n";
  }
  return t.str();
}

// Figures checked against a second source. The kernel's own reads at exec
// (the ELF headers, the loader's) count in rchar but are no system call, so
// strace's sum is rchar less a fixed amount per kind of program.
std::string cross_checks(const std::vector<Candidate>& list) {
  std::ostringstream t;
  // By program file: the differences seen, and in how many runs.
  std::map<std::string, std::pair<std::set<int64_t>, int>> exec_reads;
  int memcheck_compared = 0, memcheck_differ = 0;
  for (const Candidate& c : list) {
    const Figures& f = c.figures;
    // Without a profile there is no allocation or instruction count to hold a second source
    // against.
    if (f.profile.instructions < 0) continue;
    if (f.proc_read_chars >= 0) {
      // The key is the program file, not the candidate's name, because what the kernel reads at
      // exec depends on that file. The names are references into the map entry, so the insert and
      // the count below change it directly.
      auto& [diffs, runs] = exec_reads[c.argv[0]];
      // For example, an rchar of 9000 against 8168 bytes in strace leaves 832. If each run of the
      // program leaves 832, the set keeps a single element, and that is the sign of agreement
      // looked for below.
      diffs.insert(f.proc_read_chars - f.io.read_bytes);
      ++runs;
    }
    if (f.memcheck_allocs >= 0) ++memcheck_compared;
    if (f.memcheck_allocs >= 0 && f.memcheck_allocs != f.profile.allocations) {
      ++memcheck_differ;
      t << "Check: " << c.program << " " << c.question << ": callgrind counted "
        << f.profile.allocations << " allocations, memcheck " << f.memcheck_allocs << ".\n";
    }
    if (f.instructions_again >= 0 && f.instructions_again != f.profile.instructions) {
      t << "Check: " << c.program << " " << c.question << ": instructions differ by "
        << with_commas(std::llabs(f.instructions_again - f.profile.instructions))
        << " between two runs.\n";
    }
  }
  // Agreement is claimed only if something was compared; with no memcheck counts at all the report
  // stays silent on the point.
  if (memcheck_compared > 0 && memcheck_differ == 0) {
    t << "Check: callgrind's allocation counts agree with memcheck's for all "
      << memcheck_compared << " runs of the dynamically linked programs.\n";
  }
  std::vector<std::string> agreeing, differing;
  // A program whose runs all left the same difference goes to `agreeing`. Two or more differences
  // mean that the sources moved apart in some run, and all the values seen are listed, in
  // ascending order because they come from a set.
  for (const auto& [program, seen] : exec_reads) {
    const auto& [diffs, runs] = seen;
    if (runs < 2) continue;  // one run is no check
    std::string figures;
    for (int64_t d : diffs) figures += (figures.empty() ? "" : ", ") + with_commas(d);
    (diffs.size() == 1 ? agreeing : differing).push_back(program + " " + figures);
  }
  auto joined = [](const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : "; ") + p;
    return text;
  };
  if (!agreeing.empty()) {
    t << "Check: strace's bytes read agree with /proc/PID/io rchar less the kernel's reads at\n"
         "  exec, one figure in every run of each program run more than once: "
      << joined(agreeing) << ".\n";
  }
  if (!differing.empty()) {
    t << "Check: strace's bytes read DISAGREE with /proc/PID/io rchar between runs of: "
      << joined(differing) << ".\n";
  }
  return t.str();
}

// `q` must hold "stations" and "forwarding" as decimal numbers: at() throws when a key is missing
// and stoll when the text is no number.
std::string heading(const std::string& size, const Queries& q, const Timing* timing,
                    const std::vector<Variant>& variants, const std::string& revision) {
  std::ostringstream t;
  std::time_t now = std::time(nullptr);
  char date[32];
  // The date is taken in UTC, so it does not depend on the time zone of the machine.
  std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
  t << "Torvel benchmark, " << size << ": " << with_commas(std::stoll(q.at("stations")))
    << " stations and " << with_commas(std::stoll(q.at("forwarding")))
    << " forwarding records (" << date << ")\n"
    << "Machine: " << machine_description() << "\n";
  if (!revision.empty()) t << "Torvel: " << revision << "\n";
  // A null `timing` stands for a run without times, and the paragraph that explains them is left
  // out. The description of rows and counts below applies either way.
  if (timing) {
    t << "Times: " << timing->rounds << " rounds in " << timing->repeats
      << (timing->repeats == 1 ? " repeat" : " repeats") << ", each from fresh copies after " << timing->warmup
      << " warm-up rounds, every run on CPU " << timing->cpu
      << ";\n"
         "  a round takes the questions in shuffled order, and each question's programs\n"
         "  with a run of the static glibc floor one after another in shuffled order;\n"
         "  wall ms, CPU ms = medians; xfloor, xmin = medians of the ratios of a run to the\n"
         "  floor's run (xfloor) or to the minimum-I/O row's run (xmin) of the same question\n"
         "  and round; repeats = the lowest and highest of those medians in each repeat.\n"
         "Every program runs with only PATH and TZ set.\n";
  }
  for (const Variant& v : variants) {
    t << "Variant " << v.name << ": another torvel build, run as torvel is (" << v.program
      << ").\n";
  }
  t << "Rows: floor and musl = a static C program that prints one line, against glibc and\n"
       "  musl; min-io = only the opens, reads and writes the file formats force for the\n"
       "  question (bench/minimum.h); look, cdb (-q) and sqlite3 = the peers.\n"
       "Per run: faults = minor page faults; peak KB = VmHWM at exit; out B = bytes printed;\n"
       "  calls = system calls; reads, seeks, read B = over every file; book B = bytes read\n"
       "  from the callbook and white pages (sqlite3: its database; look and cdb: their file,\n"
       "  mapped); allocs = heap allocations (callgrind); instructions = callgrind Ir (* where\n"
       "  a second run differed).\n";
  return t.str();
}

// `out` must be an existing directory, as the iterator throws otherwise. The result is 0 even when
// there are too few sizes for a report; a message then takes its place and no file is written.
int write_growth(const std::string& out) {
  std::vector<Row> rows;
  for (const auto& entry : fs::directory_iterator(out)) {
    // growth.dat is this function's own output and has other columns, so reading it back on the
    // next run would produce false rows.
    if (entry.path().extension() != ".dat" || entry.path().filename() == "growth.dat") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] != '#') rows.push_back(parse_dat_line(line));
    }
  }
  // Sizes are ordered by their number of stations, which makes begin() the smallest and rbegin()
  // the largest wherever they are used below. The labels would not do for that: as text, 1.5M
  // sorts before 20K.
  std::set<int64_t> sizes;
  std::map<int64_t, std::string> labels;
  for (const Row& r : rows) {
    sizes.insert(r.stations);
    labels[r.stations] = r.size;
  }
  if (sizes.size() < 2) {
    std::cout << "Growth needs figures of two sizes or more in " << out << "; found "
              << sizes.size() << ".\n";
    return 0;
  }
  // Points into `rows`, which must not grow from here on. If two files hold the same question,
  // program and size, the one read later wins, and the directory gives no fixed order.
  std::map<std::tuple<std::string, std::string, int64_t>, const Row*> by;
  for (const Row& r : rows) by[{r.question, r.program, r.stations}] = &r;

  std::ostringstream t;
  t << "Torvel benchmark: growth from " << labels[*sizes.begin()] << " to "
    << labels[*sizes.rbegin()] << " stations\nMachine: " << machine_description() << "\n\n";
  struct Measure {
    const char* name;
    std::function<double(const Row&)> value;  // negative: not measured
    int decimals;
  };
  // Counts pass through as they are, since a negative one already means not measured. The wall
  // ratio marks a missing value with zero or less, so it is mapped to -1 to follow the same rule.
  const Measure measures[] = {
      {"book bytes read", [](const Row& r) { return static_cast<double>(r.data_bytes); }, 0},
      {"read calls (all files)", [](const Row& r) { return static_cast<double>(r.reads); }, 0},
      {"instructions", [](const Row& r) { return static_cast<double>(r.instructions); }, 0},
      {"heap allocations", [](const Row& r) { return static_cast<double>(r.allocs); }, 0},
      {"peak memory, KB", [](const Row& r) { return static_cast<double>(r.peak_kb); }, 0},
      {"wall time, x floor",
       [](const Row& r) { return r.wall_ratio > 0 ? r.wall_ratio : -1.0; }, 2},
  };
  for (const Measure& m : measures) {
    t << pad(std::string("torvel, ") + m.name, 35, true);
    for (int64_t s : sizes) t << pad(labels[s], 12);
    t << pad("growth", 8) << "\n";
    for (const Question& q : kQuestions) {
      if (std::string(q.id) == "floor") continue;
      std::ostringstream line;
      line << pad(std::string("  ") + q.title, 35, true);
      // Growth runs from the first size that has a figure to the last one that has, so a gap at
      // either end does not spoil it: 10 and later 25 give 2.50x. A question with a figure at one
      // size only shows 1.00x.
      double first = -1, last = -1;
      bool any = false;
      for (int64_t s : sizes) {
        auto it = by.find({q.id, "torvel", s});
        double v = it == by.end() ? -1 : m.value(*it->second);
        if (v >= 0) {
          any = true;
          if (first < 0) first = v;
          last = v;
        }
        line << pad(v < 0 ? "-"
                          : m.decimals ? fixed(v, m.decimals)
                                       : with_commas(static_cast<int64_t>(v)),
                    12);
      }
      // A question that has no figure for this measure at any size gets no line.
      if (!any) continue;
      // Zero counts as measured, so `first` can be 0 here, and the test keeps it from being the
      // divisor.
      line << pad(first > 0 ? fixed(last / first, 2) + "x" : "-", 8);
      t << line.str() << "\n";
    }
    t << "\n";
  }
  // Heap allocations that grow with the callbook would be allocations per
  // line read: the larger callbooks read more lines for the same question.
  bool allocs_steady = true;
  std::string moved;
  for (const Question& q : kQuestions) {
    // The distinct counts over the sizes: more than one element means that the count moved. Sizes
    // without a figure add nothing.
    std::set<int64_t> counts;
    for (int64_t s : sizes) {
      auto it = by.find({q.id, "torvel", s});
      if (it != by.end() && it->second->allocs >= 0) counts.insert(it->second->allocs);
    }
    if (counts.size() > 1) {
      allocs_steady = false;
      moved += std::string(moved.empty() ? "" : ", ") + q.title;
    }
  }
  t << "Heap allocations per line read (target: none): "
    << (allocs_steady ? "none; every question allocates the same at every size, however many "
                        "lines it reads"
                      : "the counts change with the size in " + moved)
    << ".\n";
  // The target on the call-sign lookups' bytes read.
  for (const char* q : {"call-hit", "call-miss", "call-forward"}) {
    // Only the two ends of the range are compared; sizes in between do not enter this target.
    auto a = by.find({q, "torvel", *sizes.begin()});
    auto b = by.find({q, "torvel", *sizes.rbegin()});
    // The smaller size's bytes are the divisor, so zero or an unmeasured negative has to be ruled
    // out first.
    if (a == by.end() || b == by.end() || a->second->data_bytes <= 0) continue;
    // The target is held against this unrounded quotient: 8192 bytes growing to 12288 give 1.50
    // and meet it, while 2.004 prints as 2.00 and does not.
    double g = static_cast<double>(b->second->data_bytes) / static_cast<double>(a->second->data_bytes);
    t << "Book bytes read, " << title_of(q) << ": " << with_commas(a->second->data_bytes) << " at "
      << labels[*sizes.begin()] << ", " << with_commas(b->second->data_bytes) << " at "
      << labels[*sizes.rbegin()] << ": " << fixed(g, 2) << " x (target: at most 2 x) "
      << (g <= 2.0 ? "met" : "NOT met") << "\n";
  }
  std::cout << t.str();
  std::ofstream(out + "/growth.txt") << t.str();

  // For gnuplot: one block per (program, question), one line per size.
  std::ofstream dat(out + "/growth.dat");
  dat << "# stations\tdata_bytes\treads\tinstructions\tallocs\twall_ratio\n";
  for (const char* program : {"torvel", "sqlite3", "look"}) {
    for (const Question& q : kQuestions) {
      bool any = false;
      for (int64_t s : sizes) any = any || by.count({q.id, program, s});
      if (!any) continue;
      // Two blank lines begin a new data block for gnuplot, which picks blocks by their number. A
      // program and question without rows write no block, so the numbers depend on what was
      // measured.
      dat << "\n\n# " << program << " " << q.id << "\n";
      for (int64_t s : sizes) {
        auto it = by.find({q.id, program, s});
        // A size that was not run leaves its line out, whereas a count that was not measured
        // within an existing row is written as its negative number.
        if (it == by.end()) continue;
        const Row& r = *it->second;
        dat << s << '\t' << r.data_bytes << '\t' << r.reads << '\t' << r.instructions << '\t'
            << r.allocs << '\t' << fixed(r.wall_ratio, 3) << "\n";
      }
    }
  }
  return 0;
}

}  // namespace torvel::bench
