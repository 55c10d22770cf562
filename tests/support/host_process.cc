#include "tests/support/host_process.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/test_support.h"

namespace torvel::testing {

Clock::time_point deadline(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string tail(const std::string& text, size_t n) {
  return text.size() <= n ? text : "..." + text.substr(text.size() - n);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string find_program(const std::string& name) {
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::istringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = dir + "/" + name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

pid_t spawn(const std::vector<std::string>& argv, const ChildSetup& setup) {
  // Everything the child needs is made before the fork, so that it only has
  // to exec.
  std::vector<std::string> args_text = argv;
  std::vector<std::string> env_text = child_environment(setup.env);
  std::vector<char*> args = exec_pointers(args_text);
  std::vector<char*> envp = exec_pointers(env_text);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have died before the signal was asked for.
  if (getppid() != parent) _exit(127);
  if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(127);
  int null = open("/dev/null", O_RDWR);
  dup2(setup.in >= 0 ? setup.in : null, 0);
  dup2(setup.out >= 0 ? setup.out : null, 1);
  dup2(setup.err >= 0 ? setup.err : null, 2);
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  signal(SIGPIPE, SIG_DFL);
  execve(args[0], args.data(), envp.data());
  _exit(127);
}

int wait_for(pid_t pid, double seconds) {
  auto end = deadline(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    poll(nullptr, 0, 10);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool wait_until(const std::function<bool()>& done, double seconds) {
  auto end = deadline(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    poll(nullptr, 0, 20);
  }
  return true;
}

pid_t first_child(pid_t launcher) {
  std::string children = read_file("/proc/" + std::to_string(launcher) + "/task/" +
                                   std::to_string(launcher) + "/children");
  return atoi(children.c_str());
}

std::string pid_namespace_of(pid_t pid) {
  if (pid <= 0) return "";
  char link[256] = {};
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/ns/pid").c_str(), link, sizeof link - 1);
  return n > 0 ? std::string(link, static_cast<size_t>(n)) : "";
}

std::string processes_in(const std::string& ns, pid_t except) {
  std::string found;
  DIR* proc = opendir("/proc");
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    pid_t pid = atoi(e->d_name);
    if (pid <= 0 || pid == except) continue;
    if (pid_namespace_of(pid) == ns) found += read_file("/proc/" + std::to_string(pid) + "/comm");
  }
  if (proc) closedir(proc);
  return found;
}

std::string left_running_in(const std::string& ns, double seconds) {
  if (ns.empty()) return "";
  std::string left;
  wait_until([&] { return (left = processes_in(ns)).empty(); }, seconds);
  return left;
}

Received::Received(std::string name, int fd, double seconds)
    : name_(std::move(name)), fd_(fd), seconds_(seconds) {
  fcntl(fd_, F_SETFL, O_NONBLOCK);
}

void Received::also_pump(int fd, std::function<void()> pump) {
  pump_fd_ = fd;
  pump_ = std::move(pump);
}

std::string Received::until(const std::string& text) {
  if (broken_) return "";
  auto end = deadline(seconds_);
  for (;;) {
    size_t at = all_.find(text, consumed_);
    if (at != std::string::npos) {
      std::string got = all_.substr(consumed_, at + text.size() - consumed_);
      consumed_ = at + text.size();
      return got;
    }
    if (closed_ || Clock::now() > end) {
      broken_ = true;
      std::string got = rest();
      ADD_FAILURE() << (name_.empty() ? "" : name_ + ": ") << "waited for \"" << text << "\" but "
                    << (closed_ ? "the connection ended" : "it did not come") << "; received:\n"
                    << tail(got);
      return got;
    }
    receive(end);
  }
}

bool Received::ends() {
  auto end = deadline(seconds_);
  while (!closed_ && Clock::now() < end) receive(end);
  return closed_;
}

std::string Received::rest() {
  std::string got = all_.substr(consumed_);
  consumed_ = all_.size();
  return got;
}

void Received::receive(Clock::time_point end) {
  pollfd p[2] = {{fd_, POLLIN, 0}, {pump_fd_, POLLIN, 0}};
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  poll(p, 2, static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), 200))));
  if (pump_) pump_();
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      all_.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed_ = true;
    return;
  }
}

Refusal refusal_of(const std::string& step, const std::string& what) {
  std::string why = step + ": " + strerror(errno);
  if (errno == EPERM || errno == EACCES || errno == ENOSYS) {
    return {"cannot make the " + what + " (" + why + "; the test needs root)", ""};
  }
  return {"", why};
}

Refusal enter_namespaces(const std::string& what, bool own_mounts) {
  if (unshare(CLONE_NEWNET | (own_mounts ? CLONE_NEWNS : 0)) != 0) {
    return refusal_of("unshare", what);
  }
  if (own_mounts && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return refusal_of("making the mounts private", what);
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request = {};
  strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  Refusal refusal = up ? Refusal{} : refusal_of("bringing lo up", what);
  if (fd >= 0) close(fd);
  return refusal;
}

}  // namespace torvel::testing
