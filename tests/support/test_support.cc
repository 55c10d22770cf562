#include "tests/support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/catalogue.h"
#include "driver/fatal.h"
#include "platform/clock.h"
#include "platform/output.h"

namespace torvel::testing {
namespace {

[[noreturn]] void throw_run_ended(int status) { throw RunEnded{status}; }

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "torvel-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::filesystem::path p = file(name);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::exists(const std::string& name) const {
  return std::filesystem::exists(file(name));
}

ProgramResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                          const std::vector<std::string>& env, const std::string& input) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    for (const std::string& e : env) {
      size_t eq = e.find('=');
      if (eq == std::string::npos) {
        unsetenv(e.c_str());
      } else {
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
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
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  int open_outputs = 2;
  while (open_outputs > 0) {
    fds[2].fd = in[1];
    if (poll(fds, 3, -1) < 0) continue;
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
  return result;
}

std::string numbered_catalogue() {
  std::string text = "# catalogue lines\n";
  for (int n = 1; n <= 18; ++n) text += "[" + std::to_string(n) + "]\n";
  for (int n = 2; n <= 37; ++n) text += "#\n<" + std::to_string(n) + ">\n";
  return text + "#\n";
}

void RunFixture::SetUp() {
  set_context(&ctx);
  std::string base = dir.path() + "/";
  snprintf(ctx.callbook_dir, sizeof ctx.callbook_dir, "%s", base.c_str());
  snprintf(ctx.host_dir, sizeof ctx.host_dir, "%s", base.c_str());
  snprintf(version_text, sizeof version_text, "%s", kVersion);
  platform::set_output_sink(
      [](void* sink, const char* data, size_t size) {
        static_cast<std::string*>(sink)->append(data, size);
      },
      &out);
  set_end_run_hook(throw_run_ended);
  use_catalogue(numbered_catalogue());
}

void RunFixture::TearDown() {
  close_catalogue();
  set_end_run_hook(nullptr);
  platform::set_output_sink(nullptr, nullptr);
  platform::set_year_for_testing(0);
  set_context(nullptr);
}

void RunFixture::use_catalogue(const std::string& text) {
  dir.write("catalogue.txt", text);
  ASSERT_TRUE(open_catalogue_file(dir.file("catalogue.txt").c_str()));
}

int RunFixture::status_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const RunEnded& ended) {
    return ended.status;
  }
  return -1;
}

std::string RunFixture::printed_by(void (*display)(const char*),
                                   const std::vector<std::string>& lines, size_t from, size_t to) {
  std::string saved = take_output();
  for (size_t i = from; i < to; ++i) display((lines[i] + "\n").c_str());
  std::string text = take_output();
  out = saved;
  return text;
}

std::string RunFixture::take_output() {
  std::string s;
  s.swap(out);
  return s;
}

}  // namespace torvel::testing
