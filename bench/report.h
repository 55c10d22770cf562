// The benchmark's tables: one row per program and question, as printed, as
// kept in the per-size figure files (SIZE.dat), and the growth over the sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/candidates.h"

namespace torvel::bench {

// Times in nanoseconds (medians, and the quartiles of the wall time); -1 for
// a figure not measured. The ratios are medians over runs paired in the same
// round (bench/common.h), each with the lowest and highest of its repeats.
struct Row {
  std::string size;
  int64_t stations = 0;
  std::string question, program;
  double wall = 0, wall_p25 = 0, wall_p75 = 0, cpu = 0;  // ns
  double wall_ratio = 0, cpu_ratio = 0;  // to the static glibc floor
  double min_ratio = 0;                  // wall, to the question's minimum-I/O row; 0: none
  double wall_ratio_low = 0, wall_ratio_high = 0, min_ratio_low = 0, min_ratio_high = 0;
  // A peer's rows: its wall time over torvel's in the same question; 0: none.
  double lead = 0, lead_low = 0, lead_high = 0;
  int64_t faults = 0, output_bytes = 0;
  int64_t syscalls = -1, opens = -1, reads = -1, seeks = -1, read_bytes = -1;
  int64_t data_reads = -1, data_bytes = -1, data_mapped = -1;
  int64_t allocs = -1, instructions = -1;
  int64_t peak_kb = -1;
  bool repeats = false;
};


// The rows of one size in table order: questions as in kQuestions, then the
// two floors, the minimum-I/O program, torvel, its variants, look, cdb and
// sqlite3. Ratios are to the glibc floor's medians and to the question's
// minimum-I/O row.
std::vector<Row> rows_of(const std::vector<Candidate>& list, const std::string& size,
                         int64_t stations, bool timed, int repeats,
                         const std::vector<Variant>& variants);

// The figure files: a header line, then one tab-separated row per line.
extern const char kDatHeader[];
std::string dat_line(const Row& r);
Row parse_dat_line(const std::string& line);

// How the times were taken; cpu: the processor every timed run was pinned to.
struct Timing {
  int rounds = 0, repeats = 0, warmup = 0, cpu = -1;
};

// timing: nullptr for a table without times.
std::string heading(const std::string& size, const Queries& q, const Timing* timing,
                    const std::vector<Variant>& variants, const std::string& revision);
std::string table_text(const std::vector<Row>& rows, bool timed);
// The target lines that one size can show, each with met or NOT met: the
// floor and minimum-I/O ratios, the peers, the heap, the peak memory.
std::string targets_text(const std::vector<Row>& rows, const std::string& size, bool timed);
// Figures checked against a second source (rchar, memcheck, a second run).
std::string cross_checks(const std::vector<Candidate>& list);

// What a system call and a page fault cost on this machine (the price rows:
// question "price", see add_price_rows), and each question's gap to its
// minimum-I/O row split by them: the calls and faults torvel makes beyond the
// row at those prices, the rest its instructions. Empty without times and
// exact figures.
std::string priced_gap_text(const std::vector<Candidate>& list, const std::vector<Row>& rows);

// Reads every SIZE.dat in out, prints the growth tables and the byte target,
// and writes growth.txt and growth.dat (for bench/growth.gp).
int write_growth(const std::string& out);

}  // namespace torvel::bench
