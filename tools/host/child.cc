#include "tools/host/child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace torvel::host {
namespace {

// Copies the program's output to ours with LF turned into the line end. When
// our side has gone, the rest is still read and dropped so the program never
// blocks; the result tells whether our side is still there.
bool relay(int from, LineEnd end) {
  bool writable = true;
  char buf[4096];
  for (;;) {
    ssize_t n = read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return writable;
    std::string text = with_line_end(std::string(buf, static_cast<size_t>(n)), end);
    if (writable) writable = write_all(STDOUT_FILENO, text.data(), text.size());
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

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

RunOutcome run_once(const std::vector<std::string>& argv, LineEnd end) {
  const bool piped = end != LineEnd::kLf;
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
  if (piped && pipe2(output, O_CLOEXEC) != 0) {
    outcome.value = errno;
    close(report[0]);
    close(report[1]);
    return outcome;
  }
  int null_input = open("/dev/null", O_RDONLY | O_CLOEXEC);

  pid_t pid = fork();
  if (pid == 0) {
    if (null_input >= 0) dup2(null_input, STDIN_FILENO);
    if (piped) dup2(output[1], STDOUT_FILENO);
    signal(SIGPIPE, SIG_DFL);
    execv(args[0], args.data());
    int err = errno;
    (void)!write(report[1], &err, sizeof err);
    _exit(127);
  }
  int fork_errno = errno;
  close(report[1]);
  if (null_input >= 0) close(null_input);
  if (piped) close(output[1]);
  if (pid < 0) {
    close(report[0]);
    if (piped) close(output[0]);
    outcome.value = fork_errno;
    return outcome;
  }

  int exec_errno = 0;
  ssize_t got;
  do {
    got = read(report[0], &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (piped) {
    if (got <= 0) outcome.output_gone = !relay(output[0], end);
    close(output[0]);
  }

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
