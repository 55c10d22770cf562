// The figures of one run that repeat exactly: system calls and bytes read (from
// an strace log), instructions and heap allocations (from a callgrind profile,
// or memcheck's heap summary).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace torvel::bench {

struct SyscallCounts {
  int64_t syscalls = 0;
  int64_t opens = 0;       // open, openat
  int64_t reads = 0;       // read, pread64, readv, preadv, preadv2
  int64_t seeks = 0;       // lseek, _llseek
  int64_t writes = 0;      // write, pwrite64, writev
  int64_t read_bytes = 0;  // what those reads returned, every file
  // Reads, bytes and mapped bytes of the data set's files: those whose path
  // holds one of the markers given to the parser.
  int64_t data_reads = 0;
  int64_t data_bytes = 0;
  int64_t data_mapped = 0;
};

// One system call of an strace log (strace -f -o FILE; with or without PID
// prefixes), a call that strace showed in two pieces joined up. The views
// last only for the callback.
struct TracedCall {
  std::string_view name;
  std::vector<std::string_view> args;  // split at the commas between arguments
  std::string first_quoted;            // the first "..." argument, unescaped
  int64_t ret = -1;                    // -1 also for a call that never returned
  bool returned = false;               // false for exit_group's "= ?"
};
void for_each_call(const std::string& log, const std::function<void(const TracedCall&)>& visit);

// A numeric argument of a traced call (0 for text that is no number).
int64_t argument_number(std::string_view arg);

// Parses an strace log.
SyscallCounts parse_strace(const std::string& log, const std::vector<std::string>& data_markers);

struct Profile {
  int64_t instructions = -1;  // Ir of the whole process, -1 when unreadable
  // Calls into the allocator (malloc, calloc, realloc, the aligned forms and
  // operator new) from outside it, as memcheck counts them: operator new
  // calling malloc counts once.
  int64_t allocations = -1;
  // Every function the run entered, as callgrind names it (a compiler clone
  // and a recursion mark cut off), not the addresses it could not name.
  std::set<std::string> functions;
};

// A function's name without a compiler clone's tail (malloc.part.0 is
// malloc, foo.cold is foo) or callgrind's recursion mark.
std::string_view function_base_name(std::string_view fn);

// Parses a callgrind output file (name compression on or off).
Profile parse_callgrind(const std::string& text);

// The allocation count of memcheck's "total heap usage" line, or -1. For a
// statically linked program memcheck cannot see the allocator and says 0.
int64_t parse_memcheck_allocs(const std::string& log);

}  // namespace torvel::bench
