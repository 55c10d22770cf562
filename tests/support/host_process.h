// The real hosts' tests: children started as a host starts them, each wait
// bounded, and the namespaces a host is brought up in so that it sees only
// the test's network and files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace torvel::testing {

using Clock = std::chrono::steady_clock;

// The time `seconds` from now.
Clock::time_point deadline(double seconds);

// The last `n` bytes of a text, for a failure's message.
std::string tail(const std::string& text, size_t n = 3000);

// A file of these bytes, its directories made as needed.
void write_file(const std::string& path, const std::string& bytes);

// A program by name along PATH and in the system directories, which a
// non-login PATH may lack; "" when there is none.
std::string find_program(const std::string& name);

// What a started child has as its standard descriptors (-1: /dev/null), its
// environment as run_program's `env` makes it, and where it starts ("": the
// test's own directory).
struct ChildSetup {
  int in = -1, out = -1, err = -1;
  std::vector<std::string> env;
  std::string cwd;
};

// Starts argv[0] (a path) with the set-up; it is killed when this process
// ends, however that happens, and has SIGPIPE's default action whatever the
// test set for itself. Returns its pid, or -1 when no child could be made.
pid_t spawn(const std::vector<std::string>& argv, const ChildSetup& setup = {});

// The exit status of a child; -1 when it ended by a signal, or did not end
// within `seconds` and was killed.
int wait_for(pid_t pid, double seconds);

// Polls `done` until it holds; false when `seconds` passed first.
bool wait_until(const std::function<bool()>& done, double seconds);

// A launcher's first child (unshare --pid --fork's, in the new namespace),
// 0 when it has none; and a process's PID namespace as /proc shows it, ""
// when there is no such process.
pid_t first_child(pid_t launcher);
std::string pid_namespace_of(pid_t pid);

// The commands of the processes in a PID namespace but `except`, one a line;
// and what is still there after they had `seconds` to end.
std::string processes_in(const std::string& ns, pid_t except = -1);
std::string left_running_in(const std::string& ns, double seconds);

// What a peer sends on a descriptor, waited for by text: a host's telnet
// user, a console's output. Every wait ends after `seconds`; after a failed
// one the stream is broken and the next waits return at once, so a fault
// costs one time-out, not many. The descriptor stays the caller's, made
// non-blocking: a socket is connected before it is handed here.
class Received {
 public:
  // `name` begins each failure's message when it is not "".
  Received(std::string name, int fd, double seconds);

  // Polls `fd` beside the peer's on every turn of a wait and calls `pump`,
  // so that a daemon writing to it never blocks on a full pipe.
  void also_pump(int fd, std::function<void()> pump);

  // Everything from the last wait's end up to and including `text`; on a
  // time-out or the peer's end a failure that shows what came, and what came.
  std::string until(const std::string& text);
  // True when the peer ends within the wait (what came is kept for rest()).
  bool ends();
  // What came after the last wait.
  std::string rest();

  const std::string& all() const { return all_; }
  bool broken() const { return broken_; }
  // No wait reads any more (a peer never reached, say).
  void break_off() { broken_ = true; }
  // The caller closed the descriptor: no wait reads it again (its number may
  // be another's by then), and the stream counts as ended.
  void closed_by_caller() {
    fd_ = -1;
    broken_ = closed_ = true;
  }

 private:
  void receive(Clock::time_point end);

  std::string name_;
  int fd_;
  double seconds_;
  int pump_fd_ = -1;
  std::function<void()> pump_;
  std::string all_;
  size_t consumed_ = 0;
  bool closed_ = false, broken_ = false;
};

// Why a host's bring-up stopped: a skip where the system refused a step for
// want of rights (no root, a container's filter), else a failure.
struct Refusal {
  std::string skip, failure;
  bool none() const { return skip.empty() && failure.empty(); }
};

// The refusal of `step`, by the errno it left; `what` names the namespaces
// in the skip's reason.
Refusal refusal_of(const std::string& step, const std::string& what);

// Moves this process into a network namespace of its own with lo up and,
// with `own_mounts`, a mount namespace whose mounts reach no other.
Refusal enter_namespaces(const std::string& what, bool own_mounts);

}  // namespace torvel::testing
