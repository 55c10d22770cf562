#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace torvel::testing {
namespace {

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "torvel-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code is used because an exception leaving a destructor would end
  // the process.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::filesystem::path p = file(name);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(const std::string& name) const { return read_bytes(file(name)); }

bool TempDir::exists(const std::string& name) const {
  return std::filesystem::exists(file(name));
}

// The child's environment: the test's own with `env` applied, built before the
// fork so that the child only has to exec.
std::vector<std::string> child_environment(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) out.emplace_back(*e);
  for (const std::string& change : env) {
    // With "TZ=UTC" name is "TZ": entries starting with "TZ=" go, one for TZDIR stays, and the new
    // entry is appended. "TZ" alone stops after the removal.
    std::string name = change.substr(0, change.find('='));
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; }),
              out.end());
    if (change.find('=') != std::string::npos) out.push_back(change);
  }
  return out;
}

std::vector<char*> exec_pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (std::string& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

ProgramResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                          const std::vector<std::string>& env, const std::string& input) {
  return run_program_for(0, argv, cwd, env, input);
}

ProgramResult run_program_for(double seconds, const std::vector<std::string>& argv,
                              const std::string& cwd, const std::vector<std::string>& env,
                              const std::string& input) {
  std::vector<std::string> args_text = argv;
  std::vector<std::string> env_text = child_environment(env);
  std::vector<char*> args = exec_pointers(args_text);
  std::vector<char*> envp = exec_pointers(env_text);
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    std::abort();
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  ProgramResult result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  int open_outputs = 2;
  while (open_outputs > 0) {
    fds[2].fd = in[1];
    int wait_ms = -1;
    if (seconds > 0 && !result.timed_out) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    int ready = poll(fds, 3, wait_ms);
    if (ready == 0) {  // only with a deadline: the program ran past it
      kill(pid, SIGKILL);
      result.timed_out = true;
      continue;
    }
    if (ready < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_outputs;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
    if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0 || written == input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  return result;
}

TreeSnapshot snapshot_tree(const std::string& root) {
  namespace fs = std::filesystem;
  TreeSnapshot tree;
  std::error_code ec;
  // A link to a directory is recorded but not entered, the iterator's default. A root that cannot
  // be opened gives an empty snapshot.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = fs::relative(it->path(), root).string();
    fs::file_status st = it->symlink_status();
    switch (st.type()) {
      case fs::file_type::regular:
        tree[name] = "file " + read_bytes(it->path());
        break;
      case fs::file_type::symlink:
        tree[name] = "link " + fs::read_symlink(it->path()).string();
        break;
      case fs::file_type::directory: tree[name] = "directory"; break;
      default: tree[name] = "other " + std::to_string(static_cast<int>(st.type())); break;
    }
  }
  return tree;
}

std::vector<std::string> changes_outside(const TreeSnapshot& before, const TreeSnapshot& after,
                                         const std::string& writable) {
  auto allowed = [&](const std::string& name, const std::string& what) {
    // With "dlg/" as writable, dlg/Q1AB.0 passes if it is a regular file; dlg/sub/x has a further
    // slash and does not.
    return name.rfind(writable, 0) == 0 && name.find('/', writable.size()) == std::string::npos &&
           what.rfind("file ", 0) == 0;
  };
  std::vector<std::string> changes;
  for (const auto& [name, what] : before) {
    auto it = after.find(name);
    // Removal is reported even in the writable directory. A change there passes only if the entry
    // was a regular file before and still is, so a file turned into a link is reported.
    if (it == after.end()) {
      changes.push_back(name + ": removed");
    } else if (it->second != what && !(allowed(name, what) && allowed(name, it->second))) {
      changes.push_back(name + ": changed");
    }
  }
  for (const auto& [name, what] : after) {
    if (before.count(name) == 0 && !allowed(name, what)) changes.push_back(name + ": created");
  }
  return changes;
}

std::string read_file(const std::string& path) { return read_bytes(path); }

void replace_file(const std::string& path, const std::string& bytes) {
  std::filesystem::path p = path;
  std::filesystem::create_directories(p.parent_path());
  std::filesystem::remove(p);
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string source_file(const std::string& relative) {
  return read_bytes(std::string(TORVEL_SOURCE_DIR) + "/" + relative);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // Searching goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again. `from` must not be empty: it would be found at every position and the loop would not
  // end.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string numbered_catalogue() {
  std::string text = "# catalogue lines\n";
  for (int n = 1; n <= 18; ++n) text += "[" + std::to_string(n) + "]\n";
  for (int n = 2; n <= 40; ++n) text += "#\n<" + std::to_string(n) + ">\n";
  return text + "#\n";
}

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t size = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  close(fd);
  return ntohs(a.sin_port);
}

int connect_loopback(int port) {
  // 200 tries 50 ms apart come to about 10 seconds. A fresh socket is made for each, as one whose
  // connect failed is not portably usable again.
  for (int attempt = 0; attempt < 200; ++attempt) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

bool read_until(int fd, const std::string& text, std::string* received) {
  // received may already hold text, and then nothing is read; it may also end up with bytes past
  // it. The 20 seconds are counted afresh for each wait.
  while (received->find(text) == std::string::npos) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return false;
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    received->append(buf, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace torvel::testing
