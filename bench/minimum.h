// The minimum-I/O plan of a question: the opens, reads and writes that the
// file formats force for it, as arguments for torvel-minio (bench/minio.c).
//
// It starts from what torvel touched answering the question (its strace log):
// which files the answer needs and where in them the searches looked. Those
// are forced: the configuration, the host's configuration, the user's INF.SYS
// record, the catalogue and the dialogue record hold what a run must know,
// and a sorted data file with a sparse index can only be searched by probing
// it. Everything else is reduced to what the formats need:
//   - a file outside the installation (neither a relative path nor one under
//     the installation's directory) is no file of the formats and goes (the
//     time zone, for one); so does a file opened but never read or written;
//   - each file is opened once and stays open; no seek, stat or close;
//   - a small file (configuration, INF.SYS, catalogue) is read in one call,
//     from the first byte torvel read of it to the last;
//   - an index search (each open of a .idx or .NDX file) reads single
//     entries only while the probes still to come spread over more than one
//     4 KiB read, then those in one read;
//   - the reads of a data file (.dat, .DAT) merge in the order they came
//     while together they lie within one window: the block the index gives
//     and one line past it (block size + 512 bytes);
//   - the dialogue record (the file torvel writes) is opened once, read in
//     one call and written back in one call;
//   - what torvel printed is printed in one write.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace torvel::bench {

inline constexpr int64_t kIndexReadBytes = 4096;
inline constexpr int64_t kMaxLineBytes = 512;

struct PlanRules {
  std::string installation;                    // absolute, without a trailing slash
  int64_t data_window = 0;                     // block size + kMaxLineBytes
  std::map<std::string, std::string> renames;  // torvel's path -> the plan's
};

// The plan for torvel-minio, one operation per argument. Empty when the log
// shows no file access and no output.
std::vector<std::string> minimum_io_plan(const std::string& strace_log, const PlanRules& rules);

}  // namespace torvel::bench
