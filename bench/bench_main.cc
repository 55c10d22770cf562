// torvel-bench: measures the callbook questions as whole host steps of torvel,
// beside the tools a sysop would use instead, on one benchmark installation
// (run-bench builds it), and prints the tables.
//
//   torvel-bench measure --dir INSTALLATION --size LABEL [--runs N] [--out DIR]
//                        [--variant NAME=PATH]...
//   torvel-bench growth --out DIR
//
// measure: every timed torvel run is exactly one host step. Before it the
// user's dialogue file is set to the saved state the question needs (made
// once, untimed, by the steps that lead there), so "given name" runs from the
// state after the surname was found and "next page" from the state after the
// first page. The programs run interleaved in a shuffled order each round,
// so a noisy machine slows them alike, and every time is also given as a
// ratio to the floor (a static C program that prints one line) of the same
// rounds. The exact figures come from one run each under strace and two under
// callgrind (the second shows that the counts repeat). A variant is another
// torvel build measured in the same rounds, and checked to answer with the
// same bytes: the way to try a fix.
//
// growth: reads the per-size figures that measure wrote into DIR, prints how
// they grow from the smallest to the largest callbook and writes growth.dat
// for the plot.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/candidates.h"
#include "bench/common.h"
#include "bench/exact.h"
#include "bench/process.h"
#include "bench/report.h"

namespace torvel::bench {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Timing.

void time_rounds(std::vector<Candidate>& list, int runs, int warmup) {
  std::mt19937 shuffle_random(12345);
  std::vector<size_t> order(list.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const int rounds = warmup + runs;
  for (int round = 0; round < rounds; ++round) {
    std::shuffle(order.begin(), order.end(), shuffle_random);
    for (size_t i : order) {
      Candidate& c = list[i];
      prepare(c);
      RunResult r = run_process(c.argv);
      if (r.status != c.expect_status) {
        die(c.program + " " + c.question + " ended with status " + std::to_string(r.status) +
            " in round " + std::to_string(round));
      }
      if (round < warmup) continue;
      c.samples.wall.push_back(r.wall_ns);
      c.samples.cpu.push_back(r.cpu_ns);
      c.samples.faults.push_back(r.minor_faults);
    }
    if ((round + 1) % 50 == 0 || round + 1 == rounds) {
      std::cerr << "  timing: round " << round + 1 << " of " << rounds << "\n";
    }
  }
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
        a.insert(a.end(), c.argv.begin(), c.argv.end());
        RunOptions o;
        o.stderr_path = out + ".log";
        if (run_process(a, o).status != c.expect_status) die("callgrind run of " + base + " failed");
        Profile p = parse_callgrind(read_file(out));
        if (pass == 0) c.figures.profile = p;
        else c.figures.instructions_again = p.instructions;
      }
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


int measure(int argc, char** argv) {
  std::string dir, size = "?", out, revision;
  int runs = 200, warmup = 10;
  int jobs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) / 2);
  bool timed = true, exact = true, peers = true;
  std::vector<std::pair<std::string, std::string>> variant_paths;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die("option " + a + " needs a value");
      return argv[++i];
    };
    if (a == "--dir") dir = value();
    else if (a == "--size") size = value();
    else if (a == "--out") out = value();
    else if (a == "--revision") revision = value();
    else if (a == "--runs") runs = std::stoi(value());
    else if (a == "--warmup") warmup = std::stoi(value());
    else if (a == "--jobs") jobs = std::max(1, std::stoi(value()));
    else if (a == "--no-time") timed = false;
    else if (a == "--no-exact") exact = false;
    else if (a == "--no-peers") peers = false;
    else if (a == "--variant") {
      std::string v = value();
      size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0) die("--variant takes NAME=PATH");
      variant_paths.emplace_back(v.substr(0, eq), fs::absolute(v.substr(eq + 1)).string());
    }
    else die("unknown option " + a);
  }
  if (dir.empty()) die("measure needs --dir");
  if (runs < 1) die("--runs must be at least 1");
  if (!out.empty()) out = fs::absolute(out).string();
  if (chdir(dir.c_str()) != 0) die("cannot enter " + dir);
  std::string home = fs::current_path().string();
  // No variable of the caller's shell reaches the programs; HOME has no
  // start-up files for sqlite3.
  set_child_environment({"PATH=/usr/bin:/bin", "HOME=" + home, "LC_ALL=C"});

  std::vector<Variant> variants;
  for (const auto& [name, path] : variant_paths) {
    std::string program = "bin/" + name;
    fs::copy_file(path, program, fs::copy_options::overwrite_existing);
    fs::copy_file("bin/torvel.CFG", program + ".CFG", fs::copy_options::overwrite_existing);
    variants.push_back({name, program});
  }
  Queries q = read_queries("queries.txt");
  std::cerr << "torvel-bench: " << size << ", setting up\n";
  std::vector<Candidate> list = make_candidates(q, peers, variants);
  verify(list, q);
  if (timed) {
    std::cerr << "torvel-bench: " << size << ", timing " << list.size() << " programs\n";
    time_rounds(list, runs, warmup);
  }
  if (exact) {
    std::cerr << "torvel-bench: " << size << ", exact figures (" << jobs << " at a time)\n";
    exact_figures(list, home + "/exact", jobs);
  }
  std::vector<Row> rows = rows_of(list, size, std::stoll(q.at("stations")), timed, variants);
  std::string text = heading(size, q, runs, warmup, timed, variants, revision) + "\n" + table_text(rows, timed) +
                     "\n" + targets_text(rows, timed) + compare_variants(list) + cross_checks(list);
  std::cout << text << std::flush;
  if (!out.empty()) {
    fs::create_directories(out);
    std::ofstream(out + "/" + size + ".txt") << text;
    std::ofstream dat(out + "/" + size + ".dat");
    dat << kDatHeader << "\n";
    for (const Row& r : rows) dat << dat_line(r) << "\n";
  }
  return 0;
}


int growth(int argc, char** argv) {
  std::string out;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) out = argv[++i];
    else die("unknown option " + a);
  }
  if (out.empty()) die("growth needs --out");
  return write_growth(out);
}

int usage() {
  std::cerr << "Usage: torvel-bench measure --dir INSTALLATION --size LABEL [--runs N]\n"
               "                            [--warmup N] [--jobs N] [--out DIR]\n"
               "                            [--no-time] [--no-exact] [--no-peers]\n"
               "                            [--variant NAME=PATH]... [--revision TEXT]\n"
               "       torvel-bench growth --out DIR\n"
               "run-bench sets up the installation and calls both; see the Benchmarks section of README.md.\n";
  return 64;
}

}  // namespace
}  // namespace torvel::bench

int main(int argc, char** argv) {
  if (argc < 2) return torvel::bench::usage();
  std::string mode = argv[1];
  if (mode == "measure") return torvel::bench::measure(argc, argv);
  if (mode == "growth") return torvel::bench::growth(argc, argv);
  return torvel::bench::usage();
}
