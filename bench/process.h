// One child process run as the host runs torvel: started, waited for, and
// measured by what the kernel says about it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torvel::bench {

struct RunResult {
  int status = -1;        // exit status, or -1 when it did not exit normally
  int64_t wall_ns = 0;    // from before the spawn to after the wait
  int64_t cpu_ns = 0;     // user + system time of the child
  int64_t minor_faults = 0;
  // From /proc/PID/io, read while the child is a zombie (-1 when unreadable).
  int64_t read_chars = -1;
  int64_t read_calls = -1;
  std::string output;     // standard output, when captured
};

struct RunOptions {
  bool capture = false;   // standard output into RunResult::output, else /dev/null
  bool io_counts = false; // fill read_chars and read_calls
  std::string stderr_path = "/dev/null";
};

// The fixed environment every measured program gets, so that no variable of
// the caller's shell changes what it does or costs.
void set_child_environment(std::vector<std::string> env);

// The peak resident memory of one run of argv (its VmHWM, read when the
// process is about to exit, in KB), its output thrown away; -1 when it could
// not be read. argv[0] is a path. Unlike the rusage of a child this counts the
// program's own pages only, not those of whoever started it.
int64_t peak_memory_kb(const std::vector<std::string>& argv);

// Binds this process, and so every child it starts from then on, to one
// processor: `cpu`, or the highest-numbered one it may run on when cpu < 0.
// Two programs timed against each other then run on the same processor, with
// no migration in between. Returns the processor, or dies when the system
// refuses it.
int pin_to_one_cpu(int cpu);
// Gives back the processors this process could run on before it was pinned.
void unpin();

// Runs argv (argv[0] searched along PATH when it has no slash) in the current
// directory. A failure to start gives status -1 and the reason on stderr.
RunResult run_process(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace torvel::bench
