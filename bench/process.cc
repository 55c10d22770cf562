/*
 * Runs child processes in a fixed environment and collects what the kernel records about them.
 * run_process spawns the child, drains its output, looks at the zombie if asked to, and reaps it
 * with wait4 for times and faults. peak_memory_kb instead traces the child, to read its memory
 * just before it is released. Both take the environment from g_env, so set_child_environment must
 * come before the runs it is meant for. Pinning changes the calling process, and children inherit
 * it.
 */
#include "bench/process.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "bench/common.h"

namespace torvel::bench {
namespace {

std::vector<std::string> g_env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};

// The monotonic clock cannot be set back or forward during a run, so differences are true
// durations.
int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t ns_of(const timeval& tv) {
  return static_cast<int64_t>(tv.tv_sec) * 1000000000 + static_cast<int64_t>(tv.tv_usec) * 1000;
}

// rchar and syscr of a child that has exited but is not yet reaped.
void read_io_counts(pid_t pid, RunResult& r) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  int64_t value;
  // The file holds `name: number` pairs, and >> leaves the colon on the name. If it cannot be
  // opened, the loop body never runs and both fields keep their -1.
  while (io >> key >> value) {
    if (key == "rchar:") r.read_chars = value;
    if (key == "syscr:") r.read_calls = value;
  }
}

// The result points into `texts`, which must outlive it unchanged. The closing null is how exec
// and spawn find the end.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (const std::string& t : texts) p.push_back(const_cast<char*>(t.c_str()));
  p.push_back(nullptr);
  return p;
}

// Once a process has given up its memory its status has no VmHWM line, and the answer is -1.
int64_t vm_hwm_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string key; status >> key;) {
    if (key == "VmHWM:") {
      int64_t kb = -1;
      status >> kb;
      return kb;
    }
  }
  return -1;
}

}  // namespace

int64_t peak_memory_kb(const std::vector<std::string>& argv) {
  // Both arrays are built before the fork, because the child must not allocate memory between fork
  // and exec.
  std::vector<char*> args = pointers(argv);
  std::vector<char*> env = pointers(g_env);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // Makes a successful execve stop the child with SIGTRAP, which the parent's first waitpid
    // picks up. A failed one ends in _exit, which is no stop, and the parent returns -1.
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  // Stopped at the exec; then once more just before the exit, while the
  // process still has its memory.
  int status = 0;
  int64_t kb = -1;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
  // Set while the child is held at the exec, so the exit stop is in force before the program runs.
  // EXITKILL ends the child if this process dies first.
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int signal = 0;
    // An event stop carries the event number above the signal in the status. It is no signal of
    // the program's own, so the child goes on with 0.
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) kb = vm_hwm_kb(pid);
    else signal = WSTOPSIG(status);  // the program's own signal, passed on
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal)));
  }
  return kb;
}

namespace {
cpu_set_t g_unpinned;
bool g_pinned = false;
}  // namespace

int pin_to_one_cpu(int cpu) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) die("cannot read the processors allowed");
  if (cpu < 0) {
    for (int i = CPU_SETSIZE - 1; i >= 0 && cpu < 0; --i) {
      if (CPU_ISSET(i, &allowed)) cpu = i;
    }
  }
  if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed)) {
    die("processor " + std::to_string(cpu) + " is not one this process may run on");
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) die("cannot pin to processor " + std::to_string(cpu));
  // Only the first pin saves the set: on a second one `allowed` is already the single processor,
  // and unpin would restore just that.
  if (!g_pinned) g_unpinned = allowed;
  g_pinned = true;
  return cpu;
}

void unpin() {
  if (g_pinned && sched_setaffinity(0, sizeof g_unpinned, &g_unpinned) == 0) g_pinned = false;
}

void set_child_environment(std::vector<std::string> env) { g_env = std::move(env); }

RunResult run_process(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  std::vector<char*> args = pointers(argv);
  std::vector<char*> env = pointers(g_env);

  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.capture) {
    // Close-on-exec keeps both pipe ends out of the child, except for the copy that dup2 makes as
    // descriptor 1, which loses the flag.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
      perror("pipe");
      return result;
    }
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, options.stderr_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);

  pid_t pid = -1;
  int64_t start = now_ns();
  int err = argv[0].find('/') == std::string::npos
                ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data())
                : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to be closed, or the read loop below would never see
  // the end of the output.
  if (options.capture) close(pipe_fds[1]);
  if (err != 0) {
    std::cerr << "torvel-bench: cannot start " << argv[0] << ": " << strerror(err) << "\n";
    if (options.capture) close(pipe_fds[0]);
    return result;
  }
  if (options.capture) {
    char buf[65536];
    ssize_t got;
    // Drained before the wait: a child that prints more than the pipe holds would block, and the
    // wait would never end.
    while ((got = read(pipe_fds[0], buf, sizeof buf)) != 0) {
      if (got < 0) {
        if (errno == EINTR) continue;
        break;
      }
      result.output.append(buf, static_cast<size_t>(got));
    }
    close(pipe_fds[0]);
  }
  if (options.io_counts) {
    siginfo_t info;
    // WNOWAIT leaves the child a zombie, so its /proc entry can still be read and wait4 can still
    // collect it.
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    read_io_counts(pid, result);
  }
  int status = 0;
  rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // With io_counts set, the time taken to read /proc is part of wall_ns too.
  int64_t end = now_ns();
  result.wall_ns = end - start;
  result.cpu_ns = ns_of(usage.ru_utime) + ns_of(usage.ru_stime);
  result.minor_faults = usage.ru_minflt;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace torvel::bench
