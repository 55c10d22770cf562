// torvel-bench: measures the callbook questions as whole host steps of torvel,
// beside the tools a sysop would use instead and the limits no run can beat,
// on one benchmark installation (run-bench builds it), and prints the tables
// and the target lines.
//
//   torvel-bench measure --dir INSTALLATION --program PATH --tools DIR [...]
//   torvel-bench growth --out DIR
//   torvel-bench readers --dir SCRATCH --tools DIR [...]   (bench/readers.h)
//
// measure: every timed torvel run is exactly one host step. Before it the
// user's dialogue file is set to the saved state the question needs (made
// once, untimed, by the steps that lead there), so "given name" runs from the
// state after the surname was found and "next page" from the state after the
// first page. Beside torvel run two floors (a static C program that prints
// one line, against glibc and musl), the minimum-I/O program of each question
// (bench/minimum.h) and the peers look, cdb -q and sqlite3. Each program runs
// with the same two environment variables, every timed run on one processor.
// A round runs each question's programs one after another, with a run of the
// glibc floor among them, so that a ratio to the floor, to the question's
// minimum-I/O row or between torvel and a peer is taken pair by pair between
// runs made moments apart; the rounds come in repeats, each from copies made
// afresh, and every ratio is given with the spread of the repeats' medians.
// The exact figures come from one run each under strace,
// two under callgrind (the second shows that the counts repeat) and one under
// ptrace for the peak memory. A variant is another torvel build measured in
// the same rounds, and checked to answer with the same bytes: the way to try
// a fix.
//
// growth: reads the per-size figures that measure wrote into DIR, prints how
// they grow from the smallest to the largest callbook and writes growth.dat
// for the plot.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/candidates.h"
#include "bench/common.h"
#include "bench/exact.h"
#include "bench/minimum.h"
#include "bench/process.h"
#include "bench/readers.h"
#include "bench/report.h"
#include "tools/common/command_line.h"

namespace torvel::bench {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Timing.

void copy_afresh(const std::vector<Candidate>& list);

// The programs of one question, run one after another in a round, with a run
// of the glibc floor among them, so that every ratio is taken between runs
// made moments apart. The floor's own samples come from its own group.
struct Group {
  std::vector<size_t> members;  // indexes into the list, the floor's among them
  bool floors_own = false;      // the floors' group: the floor's run is a sample of its own
};

std::vector<Group> question_groups(const std::vector<Candidate>& list, size_t& floor) {
  std::vector<Group> groups;
  std::vector<std::string> questions;
  floor = list.size();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].program == "floor") floor = i;
    auto at = std::find(questions.begin(), questions.end(), list[i].question);
    if (at == questions.end()) {
      questions.push_back(list[i].question);
      groups.emplace_back();
      at = questions.end() - 1;
    }
    groups[static_cast<size_t>(at - questions.begin())].members.push_back(i);
  }
  if (floor == list.size()) die("no glibc floor to time against");
  for (Group& g : groups) {
    auto& m = g.members;
    g.floors_own = std::find(m.begin(), m.end(), floor) != m.end();
    if (!g.floors_own) m.push_back(floor);
  }
  return groups;
}

// Each repeat starts from fresh copies of the programs and warms them up, as
// a benchmark run of its own would. A round takes the questions in shuffled
// order, and each question's programs in shuffled order.
void time_rounds(std::vector<Candidate>& list, int rounds_per_repeat, int repeats, int warmup) {
  std::mt19937 shuffle_random(12345);
  size_t floor = 0;
  std::vector<Group> groups = question_groups(list, floor);
  std::vector<size_t> order(groups.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const int rounds = warmup + rounds_per_repeat;
  std::vector<std::pair<size_t, RunResult>> runs;
  for (int repeat = 0; repeat < repeats; ++repeat) {
    copy_afresh(list);
    for (int round = 0; round < rounds; ++round) {
      std::shuffle(order.begin(), order.end(), shuffle_random);
      for (size_t g : order) {
        Group& group = groups[g];
        std::shuffle(group.members.begin(), group.members.end(), shuffle_random);
        RunResult floor_run;
        runs.clear();
        for (size_t i : group.members) {
          Candidate& c = list[i];
          prepare(c);
          RunResult r = run_process(c.argv);
          if (r.status != c.expect_status) {
            die(c.program + " " + c.question + " ended with status " + std::to_string(r.status) +
                " in round " + std::to_string(round));
          }
          if (i == floor) floor_run = r;
          if (i != floor || group.floors_own) runs.emplace_back(i, r);
        }
        if (round < warmup) continue;
        for (const auto& [i, r] : runs) {
          Samples& s = list[i].samples;
          s.wall.push_back(r.wall_ns);
          s.cpu.push_back(r.cpu_ns);
          s.faults.push_back(r.minor_faults);
          s.floor_wall.push_back(floor_run.wall_ns);
          s.floor_cpu.push_back(floor_run.cpu_ns);
        }
      }
      const int done = repeat * rounds + round + 1;
      if (done % 50 == 0 || done == repeats * rounds) {
        std::cerr << "  timing: round " << done << " of " << repeats * rounds << "\n";
      }
    }
  }
}


// The musl program's link puts the code the questions run first, in
// .text.torvel_hot, from the list bench/hot-text writes (cmake/hot-text.ld):
// one fault maps it. A function renamed or added since lies after it, a page
// further apart, and nothing else shows that: this check names each. Empty
// where the program has no such section (the glibc build).
std::string hot_code_check(const std::vector<Candidate>& list, const std::string& program) {
  RunOptions o;
  o.capture = true;
  const std::string sections = run_process({"readelf", "-SW", program}, o).output;
  const size_t at = sections.find(" .text.torvel_hot ");
  if (at == std::string::npos) return "";
  // "[ 2] .text.torvel_hot PROGBITS 0000000000401000 001000 00d5a8 ..."
  std::istringstream fields(sections.substr(at));
  std::string name, type, address, offset, size;
  fields >> name >> type >> address >> offset >> size;
  const uint64_t start = std::stoull(address, nullptr, 16);
  const uint64_t end = start + std::stoull(size, nullptr, 16);
  // Where each function lies, by the name callgrind gives it (a compiler
  // clone under its function's name; a .cold part lies apart by design).
  std::map<std::string, bool> inside;
  std::istringstream symbols(run_process({"nm", "--defined-only", program}, o).output);
  for (std::string line; std::getline(symbols, line);) {
    std::istringstream f(line);
    std::string addr, kind, symbol;
    if (!(f >> addr >> kind >> symbol) || (kind != "t" && kind != "T" && kind != "W" && kind != "w")) continue;
    if (symbol.find(".cold") != std::string::npos) continue;
    const std::string base(function_base_name(symbol));
    const uint64_t a = std::stoull(addr, nullptr, 16);
    inside[base] = inside[base] || (a >= start && a < end);
  }
  std::set<std::string> run, outside;
  for (const Candidate& c : list) {
    if (c.program != "torvel") continue;
    for (const std::string& fn : c.figures.linked_functions) {
      auto where = inside.find(fn);
      if (where == inside.end()) continue;  // the C library's assembly, or no symbol
      run.insert(fn);
      if (!where->second) outside.insert(fn);
    }
  }
  if (run.empty()) return "";
  std::ostringstream t;
  // The kernel maps a file's pages around a fault in windows of 64 KiB on
  // 64 KiB bounds, within the mapping: the hot code is one fault while it
  // ends inside the window it begins in.
  constexpr uint64_t kWindow = 64 * 1024;
  const uint64_t window_end = (start & ~(kWindow - 1)) + kWindow;
  t << "Check: the hot code (" << with_commas(static_cast<int64_t>(end - start)) << " bytes) ends "
    << (end <= window_end ? "inside" : "PAST") << " the 64 KiB window it begins in"
    << (end <= window_end ? "" : ": a question may fault twice for its code") << ".\n";
  if (outside.empty()) {
    t << "Check: all " << run.size() << " functions the questions run lie in the hot code.\n";
  } else {
    t << "Check: " << outside.size() << " of the " << run.size()
      << " functions the questions run lie past the hot code (bench/hot-text writes its list anew\n"
         "from exact/torvel-*.callgrind.1):";
    for (const std::string& fn : outside) t << " " << fn;
    t << "\n";
  }
  return t.str();
}

// ---------------------------------------------------------------------------
// Exact figures, in parallel: each candidate has its own dialogue file, and
// none of these figures depends on how busy the machine is.

void exact_figures(std::vector<Candidate>& list, const std::string& scratch, int jobs) {
  fs::create_directories(scratch);
  std::atomic<size_t> next{0};
  std::mutex print;
  auto work = [&]() {
    for (size_t i; (i = next++) < list.size();) {
      Candidate& c = list[i];
      std::string base = scratch + "/" + c.program + "-" + c.question;
      std::vector<std::string> a;

      prepare(c);
      a = {"strace", "-f", "-qq", "-o", base + ".strace", "--"};
      a.insert(a.end(), c.argv.begin(), c.argv.end());
      if (run_process(a).status != c.expect_status) die("strace run of " + base + " failed");
      c.figures.io = parse_strace(read_file(base + ".strace"), c.data_markers);

      for (int pass = 0; pass < 2; ++pass) {
        prepare(c);
        std::string out = base + ".callgrind." + std::to_string(pass);
        a = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--dump-instr=no"};
        if (pass == 1) a.push_back("--demangle=no");
        a.insert(a.end(), c.argv.begin(), c.argv.end());
        RunOptions o;
        o.stderr_path = out + ".log";
        if (run_process(a, o).status != c.expect_status) die("callgrind run of " + base + " failed");
        Profile p = parse_callgrind(read_file(out));
        if (pass == 0) c.figures.profile = p;
        else {
          c.figures.instructions_again = p.instructions;
          c.figures.linked_functions = std::move(p.functions);
        }
      }
      prepare(c);
      c.figures.peak_kb = peak_memory_kb(c.argv);
      if (c.dynamic) {
        prepare(c);
        a = {"valgrind", "--tool=memcheck", "--log-file=" + base + ".memcheck"};
        a.insert(a.end(), c.argv.begin(), c.argv.end());
        run_process(a);
        c.figures.memcheck_allocs = parse_memcheck_allocs(read_file(base + ".memcheck"));
      }
      std::lock_guard<std::mutex> lock(print);
      std::cerr << "  exact: " << c.program << " " << c.question << "\n";
    }
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < jobs; ++j) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
}


// The installation's copy of a program, made afresh: a new file, so every
// program starts the timed rounds with its file just written to the page
// cache, none warmer than another.
void install_copy(const std::string& source, const std::string& copy) {
  const std::string fresh = copy + ".new";
  fs::copy_file(source, fresh, fs::copy_options::overwrite_existing);
  fs::rename(fresh, copy);
}

void copy_afresh(const std::vector<Candidate>& list) {
  std::set<std::string> done;
  for (const Candidate& c : list) {
    if (!c.source.empty() && done.insert(c.argv[0]).second) install_copy(c.source, c.argv[0]);
  }
}

// The block size of the installation's callbook (all families share it): a
// data window is one block and one line past it.
int64_t data_window() {
  const std::string header = read_file("callbook/callbkc.idx").substr(0, 48);
  if (header.size() < 24) die("cannot read the header of callbook/callbkc.idx");
  const int64_t block = strtoll(header.substr(16, 8).c_str(), nullptr, 10);
  if (block <= 0) die("callbook/callbkc.idx gives no block size");
  return block + kMaxLineBytes;
}

// One minimum-I/O row per torvel question, its plan made from what torvel
// touched (one strace run) by the rules of bench/minimum.h.
void add_minimum_io(std::vector<Candidate>& list, const std::string& minio, const std::string& scratch) {
  fs::create_directories(scratch);
  PlanRules rules;
  rules.installation = fs::current_path().string();
  rules.data_window = data_window();
  std::vector<Candidate> added;
  int ssid = 1;
  for (const Candidate& c : list) {
    if (c.program != "torvel") continue;
    Candidate m;
    m.question = c.question;
    m.program = "min-io";
    m.source = minio;
    m.data_markers = c.data_markers;
    rules.renames.clear();
    if (!c.dialogue_file.empty()) {
      m.dialogue_file = "dialogue/Q9MIN." + std::to_string(ssid++);
      m.pre_state = c.pre_state;
      rules.renames[c.dialogue_file] = m.dialogue_file;
    }
    prepare(c);
    const std::string log = scratch + "/plan-" + c.question + ".strace";
    std::vector<std::string> a = {"strace", "-f", "-qq", "-o", log, "--"};
    a.insert(a.end(), c.argv.begin(), c.argv.end());
    if (run_process(a).status != c.expect_status) die("strace run of torvel " + c.question + " failed");
    m.argv = {"bin/minio"};
    std::vector<std::string> plan = minimum_io_plan(read_file(log), rules);
    m.argv.insert(m.argv.end(), plan.begin(), plan.end());
    added.push_back(m);
  }
  list.insert(list.end(), added.begin(), added.end());
}

// The price rows, timed in their own group: the minimum-I/O program with no
// file operation, with 200 system calls more and with 64 pages touched more.
// Their differences price a call and a fault on this machine for the reading
// of each question's gap (priced_gap_text).
void add_price_rows(std::vector<Candidate>& list, const std::string& minio) {
  for (const auto& [program, op] :
       {std::pair{"min-io", ""}, std::pair{"calls", "c200"}, std::pair{"faults", "p64"}}) {
    Candidate c;
    c.question = "price";
    c.program = program;
    c.source = minio;
    c.argv = {"bin/minio"};
    if (*op != '\0') c.argv.push_back(op);
    list.push_back(c);
  }
}

struct MeasureOptions {
  std::string dir, size = "?", out, revision, program, tools;
  int runs = 200, warmup = 10, repeats = 5;
  int cpu = -1;  // the processor the timed runs are pinned to; -1: the last one allowed
  int jobs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2);
  bool timed = true, exact = true, peers = true;
  std::vector<std::pair<std::string, std::string>> variant_paths;
};

constexpr char kUsage[] =
    "Usage: torvel-bench measure --dir INSTALLATION --program PATH --tools DIR\n"
    "                            [--size LABEL] [--runs N] [--repeats K] [--warmup N]\n"
    "                            [--cpu N] [--jobs N]\n"
    "                            [--out DIR] [--no-time] [--no-exact] [--no-peers]\n"
    "                            [--variant NAME=PATH]... [--revision TEXT]\n"
    "       torvel-bench growth --out DIR\n"
    "       torvel-bench readers --dir SCRATCH --tools DIR [--megabytes N] [--runs N]\n"
    "                            [--out DIR] [--revision TEXT]\n"
    "       torvel-bench --help | --version\n";
constexpr char kHelp[] =
    "\n"
    "measure  times every question on one installation and prints its table and\n"
    "         target lines: --program is the torvel binary, --tools the directory\n"
    "         of torvel-floor, torvel-floor-musl and torvel-minio. The --runs timed\n"
    "         rounds are made in --repeats parts, each from fresh copies after --warmup\n"
    "         rounds, on the one processor --cpu (default: the last one allowed).\n"
    "growth   prints how the figures that measure wrote into DIR grow with the size.\n"
    "readers  times torvel-import's row reader and torvel-check --usage's line reader\n"
    "         (both in --tools) on files of --megabytes (default 128) written in\n"
    "         --dir: ordinary lines, lines of 60 KiB and one line of 1 GiB.\n"
    "run-bench sets up the installation and calls them; see doc/benchmarks.md.\n";

int usage(std::ostream& out, int status) {
  out << kUsage << kHelp;
  return status;
}

int usage_error(const std::string& what) {
  return torvel::tools::usage_error("torvel-bench", kUsage, what);
}

bool parse_count(const char* text, int minimum, int& value) {
  char* end = nullptr;
  errno = 0;
  long n = strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || n < minimum || n > 1000000) return false;
  value = static_cast<int>(n);
  return true;
}

// -1 when the options are good, else the status to end with.
int parse_measure(int argc, char** argv, MeasureOptions& o) {
  enum { kDir = 256, kSize, kOut, kRevision, kRuns, kWarmup, kJobs, kNoTime, kNoExact, kNoPeers,
         kVariant, kProgram, kTools, kHelp, kRepeats, kCpu };
  static const option kLong[] = {
      {"dir", required_argument, nullptr, kDir},        {"size", required_argument, nullptr, kSize},
      {"out", required_argument, nullptr, kOut},        {"revision", required_argument, nullptr, kRevision},
      {"runs", required_argument, nullptr, kRuns},      {"warmup", required_argument, nullptr, kWarmup},
      {"jobs", required_argument, nullptr, kJobs},      {"no-time", no_argument, nullptr, kNoTime},
      {"no-exact", no_argument, nullptr, kNoExact},     {"no-peers", no_argument, nullptr, kNoPeers},
      {"variant", required_argument, nullptr, kVariant}, {"program", required_argument, nullptr, kProgram},
      {"tools", required_argument, nullptr, kTools},    {"help", no_argument, nullptr, kHelp},
      {"repeats", required_argument, nullptr, kRepeats}, {"cpu", required_argument, nullptr, kCpu},
      {nullptr, 0, nullptr, 0}};
  opterr = 0;
  optind = 2;  // after the mode
  for (int c; (c = getopt_long(argc, argv, ":", kLong, nullptr)) != -1;) {
    switch (c) {
      case kDir: o.dir = optarg; break;
      case kSize: o.size = optarg; break;
      case kOut: o.out = optarg; break;
      case kRevision: o.revision = optarg; break;
      case kProgram: o.program = optarg; break;
      case kTools: o.tools = optarg; break;
      case kRuns:
        if (!parse_count(optarg, 1, o.runs)) return usage_error("--runs takes a whole number from 1, not \"" + std::string(optarg) + "\"");
        break;
      case kWarmup:
        if (!parse_count(optarg, 0, o.warmup)) return usage_error("--warmup takes a whole number from 0, not \"" + std::string(optarg) + "\"");
        break;
      case kRepeats:
        if (!parse_count(optarg, 1, o.repeats)) return usage_error("--repeats takes a whole number from 1, not \"" + std::string(optarg) + "\"");
        break;
      case kCpu:
        if (!parse_count(optarg, 0, o.cpu)) return usage_error("--cpu takes a processor number, not \"" + std::string(optarg) + "\"");
        break;
      case kJobs:
        if (!parse_count(optarg, 1, o.jobs)) return usage_error("--jobs takes a whole number from 1, not \"" + std::string(optarg) + "\"");
        break;
      case kNoTime: o.timed = false; break;
      case kNoExact: o.exact = false; break;
      case kNoPeers: o.peers = false; break;
      case kVariant: {
        const std::string v = optarg;
        const size_t eq = v.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) return usage_error("--variant takes NAME=PATH");
        o.variant_paths.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        break;
      }
      case kHelp: return usage(std::cout, 0);
      default: return usage_error(torvel::tools::option_problem(c, argv, optind));
    }
  }
  if (optind < argc) return usage_error(std::string("unexpected argument ") + argv[optind]);
  if (o.dir.empty() || o.program.empty() || o.tools.empty()) {
    return usage_error("measure needs --dir, --program and --tools");
  }
  return -1;
}

int measure(int argc, char** argv) {
  MeasureOptions o;
  if (int status = parse_measure(argc, argv, o); status >= 0) return status;
  if (!o.out.empty()) o.out = fs::absolute(o.out).string();
  const std::string program = fs::absolute(o.program).string();
  const std::string tools = fs::absolute(o.tools).string();
  for (auto& [name, path] : o.variant_paths) path = fs::absolute(path).string();
  if (chdir(o.dir.c_str()) != 0) die("cannot enter " + o.dir);
  std::string home = fs::current_path().string();
  // The same small environment for every program, as env -i with these two
  // would give: no variable of the caller's shell changes what a run does or
  // costs.
  set_child_environment({"PATH=/usr/bin:/bin", "TZ=:/etc/localtime"});

  // The torvel builds first: the set-up steps run them.
  install_copy(program, "bin/torvel");
  std::vector<Variant> variants;
  for (const auto& [name, path] : o.variant_paths) {
    std::string copy = "bin/" + name;
    install_copy(path, copy);
    fs::copy_file("bin/torvel.CFG", copy + ".CFG", fs::copy_options::overwrite_existing);
    variants.push_back({name, copy, path});
  }
  Queries q = read_queries("queries.txt");
  std::cerr << "torvel-bench: " << o.size << ", setting up\n";
  Sources sources{program, tools + "/torvel-floor", tools + "/torvel-floor-musl"};
  std::vector<Candidate> list = make_candidates(q, o.peers, sources, variants);
  add_minimum_io(list, tools + "/torvel-minio", home + "/exact");
  add_price_rows(list, tools + "/torvel-minio");
  copy_afresh(list);
  verify(list, q);
  // Equal repeats, so that each one's median is taken over as many pairs.
  const int rounds_per_repeat = (o.runs + o.repeats - 1) / o.repeats;
  int cpu = -1;
  if (o.timed) {
    cpu = pin_to_one_cpu(o.cpu);
    std::cerr << "torvel-bench: " << o.size << ", timing " << list.size() << " programs on CPU "
              << cpu << "\n";
    time_rounds(list, rounds_per_repeat, o.repeats, o.warmup);
    unpin();
  }
  if (o.exact) {
    std::cerr << "torvel-bench: " << o.size << ", exact figures (" << o.jobs << " at a time)\n";
    exact_figures(list, home + "/exact", o.jobs);
  }
  std::vector<Row> rows =
      rows_of(list, o.size, std::stoll(q.at("stations")), o.timed, o.repeats, variants);
  const Timing timing{rounds_per_repeat * o.repeats, o.repeats, o.warmup, cpu};
  std::string text = heading(o.size, q, o.timed ? &timing : nullptr, variants, o.revision) + "\n" +
                     table_text(rows, o.timed) + "\n" + targets_text(rows, o.size, o.timed) +
                     "\n" + priced_gap_text(list, rows) + "\n" + compare_variants(list) +
                     cross_checks(list) + (o.exact ? hot_code_check(list, "bin/torvel") : "");
  std::cout << text << std::flush;
  if (!o.out.empty()) {
    fs::create_directories(o.out);
    std::ofstream(o.out + "/" + o.size + ".txt") << text;
    std::ofstream dat(o.out + "/" + o.size + ".dat");
    dat << kDatHeader << "\n";
    for (const Row& r : rows) dat << dat_line(r) << "\n";
  }
  return 0;
}

int growth(int argc, char** argv) {
  static const option kLong[] = {{"out", required_argument, nullptr, 'o'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  std::string out;
  opterr = 0;
  optind = 2;
  for (int c; (c = getopt_long(argc, argv, ":", kLong, nullptr)) != -1;) {
    switch (c) {
      case 'o': out = optarg; break;
      case 'h': return usage(std::cout, 0);
      default: return usage_error(torvel::tools::option_problem(c, argv, optind));
    }
  }
  if (optind < argc) return usage_error(std::string("unexpected argument ") + argv[optind]);
  if (out.empty()) return usage_error("growth needs --out");
  return write_growth(out);
}

}  // namespace
}  // namespace torvel::bench

int main(int argc, char** argv) {
  using namespace torvel::bench;
  if (argc < 2) return usage_error("a mode is needed: measure, growth or readers");
  const std::string mode = argv[1];
  if (mode == "measure") return measure(argc, argv);
  if (mode == "growth") return growth(argc, argv);
  if (mode == "readers") return readers(argc, argv);
  if (mode == "--help" || mode == "-h") return usage(std::cout, 0);
  if (mode == "--version") return torvel::tools::print_version("torvel-bench");
  return usage_error("unknown mode " + mode);
}
