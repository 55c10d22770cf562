#include "tools/host/child.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/clock.h"

namespace torvel::host {
namespace {

// Copies the program's output to ours with LF turned into the line end. When
// our side has gone (or stopped reading), the rest is still read and dropped
// so the program never blocks; the result tells whether our side is still
// there.
bool relay(int from, LineEnd end, int idle_seconds) {
  bool writable = true;
  char buf[4096];
  for (;;) {
    ssize_t n = read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return writable;
    std::string text = with_line_end(std::string(buf, static_cast<size_t>(n)), end);
    if (writable) writable = write_all(STDOUT_FILENO, text.data(), text.size(), idle_seconds);
  }
}

// Waits until fd has room for a write or the deadline passes. False at the
// deadline or when poll fails.
bool wait_for_room(int fd, long long deadline_ms) {
  for (;;) {
    long long left = deadline_ms - platform::monotonic_ms();
    if (left <= 0) return false;
    pollfd p = {fd, POLLOUT, 0};
    int ready = poll(&p, 1, static_cast<int>(std::min(left, 60000LL)));
    if (ready > 0) return true;  // room, or an error the write will tell
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

std::string with_line_end(const std::string& text, LineEnd end) {
  if (end == LineEnd::kLf) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c != '\n') {
      out += c;
    } else {
      out += end == LineEnd::kCr ? "\r" : "\r\n";
    }
  }
  return out;
}

bool write_all(int fd, const char* data, size_t size, int idle_seconds) {
  const long long patience_ms = idle_seconds > 0 ? idle_seconds * 1000LL : 0;
  long long deadline = patience_ms > 0 ? platform::monotonic_ms() + patience_ms : 0;
  bool socket = patience_ms > 0;  // until a send says otherwise
  while (size > 0) {
    ssize_t n;
    if (socket) {
      n = send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno == ENOTSOCK) {
        socket = false;
        continue;
      }
    } else {
      // On a pipe, the room poll finds is at least PIPE_BUF bytes, so a write
      // of no more cannot block.
      if (deadline > 0 && !wait_for_room(fd, deadline)) return false;
      n = write(fd, data, deadline > 0 ? std::min(size, static_cast<size_t>(PIPE_BUF)) : size);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && deadline > 0) {
      if (!wait_for_room(fd, deadline)) return false;
      continue;
    }
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    if (deadline > 0) deadline = platform::monotonic_ms() + patience_ms;  // taken: the time starts again
  }
  return true;
}

RunOutcome run_once(const std::vector<std::string>& argv, LineEnd end, int idle_seconds) {
  RunOutcome outcome;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The start failure comes back through a pipe that a successful exec closes.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    outcome.value = errno;
    return outcome;
  }
  int output[2] = {-1, -1};
  if (pipe2(output, O_CLOEXEC) != 0) {
    outcome.value = errno;
    close(report[0]);
    close(report[1]);
    return outcome;
  }
  int null_input = open("/dev/null", O_RDONLY | O_CLOEXEC);

  pid_t pid = fork();
  if (pid == 0) {
    if (null_input >= 0) dup2(null_input, STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    signal(SIGPIPE, SIG_DFL);
    execv(args[0], args.data());
    int err = errno;
    (void)!write(report[1], &err, sizeof err);
    _exit(127);
  }
  int fork_errno = errno;
  close(report[1]);
  if (null_input >= 0) close(null_input);
  close(output[1]);
  if (pid < 0) {
    close(report[0]);
    close(output[0]);
    outcome.value = fork_errno;
    return outcome;
  }

  int exec_errno = 0;
  ssize_t got;
  do {
    got = read(report[0], &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got <= 0) outcome.output_gone = !relay(output[0], end, idle_seconds);
  close(output[0]);

  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno == EINTR) continue;
    outcome.kind = RunOutcome::Kind::kLost;  // never taken for an exit status
    outcome.value = errno;
    return outcome;
  }
  if (got == static_cast<ssize_t>(sizeof exec_errno)) {
    outcome.value = exec_errno;
  } else if (WIFSIGNALED(wstatus)) {
    outcome.kind = RunOutcome::Kind::kSignalled;
    outcome.value = WTERMSIG(wstatus);
  } else {
    outcome.kind = RunOutcome::Kind::kExited;
    outcome.value = WEXITSTATUS(wstatus);
  }
  return outcome;
}

}  // namespace torvel::host
