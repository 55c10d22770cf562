// The programs one benchmark run measures (torvel and its variants for every
// question; look, cdb -q and sqlite3 for theirs; the two floors; the
// minimum-I/O program) and the checks that each really answers its question
// before any figure is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/exact.h"

namespace torvel::bench {

// A listing page: list limit 10 in the installation's torvel.CFG.
inline constexpr int kPageEntries = 9;

// The questions' keys, as torvel-benchgen chose them (queries.txt).
using Queries = std::map<std::string, std::string>;
Queries read_queries(const std::string& path);  // dies when a key is missing

// Per timed run, in nanoseconds (faults: minor page faults), in the order of
// the rounds. floor_wall and floor_cpu are the glibc floor's run made among
// the same question's programs in the same round, the other half of each pair.
struct Samples {
  std::vector<int64_t> wall, cpu, faults;
  std::vector<int64_t> floor_wall, floor_cpu;
};

// The figures that repeat from run to run.
struct Figures {
  SyscallCounts io;
  Profile profile;
  int64_t instructions_again = -1;
  // The functions of the second callgrind run, which keeps the names as the
  // linker knows them (no demangling), for the hot-code check.
  std::set<std::string> linked_functions;
  int64_t memcheck_allocs = -1;  // dynamic programs only: a check on the count
  int64_t proc_read_chars = -1;
  int64_t minor_faults = -1;  // of the checking run, for tables without times
  int64_t peak_kb = -1;       // VmHWM at exit
};

struct Candidate {
  std::string question;
  std::string program;  // floor, musl, min-io, torvel or a variant, look, cdb, sqlite3
  std::vector<std::string> argv;  // argv[0] a copy in the installation's bin/
  std::string source;             // what argv[0] is copied from, afresh before timing
  std::vector<std::string> data_markers;
  // torvel only: the dialogue file and the state it must hold before the run.
  std::string dialogue_file;
  std::string pre_state;
  int expect_status = 0;
  int expect_menu = -1;  // torvel: the menu state the question leads to
  bool torvel = false;   // torvel or a variant of it
  bool dynamic = false;  // dynamically linked: memcheck can count its heap
  size_t output_bytes = 0;
  std::string output;       // of the checking run
  std::string saved_state;  // torvel: the dialogue file after it
  Samples samples;
  Figures figures;
};


// Puts the candidate's dialogue file into the state its question starts from.
void prepare(const Candidate& c);

// Another torvel build, measured beside the installed one under its own name
// (its copy lies in bin/ with a copy of the configuration).
struct Variant {
  std::string name;
  std::string program;  // bin/NAME
  std::string source;   // the build it is copied from
};

// The builds the installation's programs are copied from.
struct Sources {
  std::string torvel, floor, floor_musl;
};

// Runs the untimed host steps that lead to each question's starting state and
// gives every candidate (all but the minimum-I/O rows), in table order. Dies
// when a step does not lead where the question means to go.
std::vector<Candidate> make_candidates(const Queries& q, bool with_peers, const Sources& sources,
                                       const std::vector<Variant>& variants);

// Runs each candidate once and checks its status, output and saved state;
// keeps the output and the figures of that run. Dies on the first that fails.
void verify(std::vector<Candidate>& list, const Queries& q);

// One line per variant: whether it printed and saved the same bytes as torvel.
std::string compare_variants(const std::vector<Candidate>& list);

}  // namespace torvel::bench
