#include "fuzz/support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "run/catalogue.h"
#include "run/fatal.h"
#include "base/text.h"
#include "platform/clock.h"
#include "platform/output_capture.h"

namespace torvel::fuzz {
namespace {

std::string g_output;

[[noreturn]] void throw_run_ended(int status) { throw RunEnded{status}; }

void remove_work_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(work_dir(), ignored);
}

}  // namespace

const std::string& work_dir() {
  // Never destroyed: the removal at exit still needs it.
  static const std::string& dir = *new std::string([] {
    // mkdtemp replaces the six X's in place, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "torvel-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      perror("mkdtemp");
      std::abort();
    }
    // Registered once, as the initialiser runs once. std::abort skips exit handlers, so a failed
    // require leaves the directory and its files behind.
    std::atexit(remove_work_dir);
    return pattern + "/";
  }());
  return dir;
}

std::string put_file(const std::string& name, const void* data, size_t size) {
  std::string path = work_dir() + name;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // O_TRUNC keeps the tail of a longer earlier input out of a shorter one; size 0 leaves an empty
  // file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  require(fd >= 0, "the fuzz directory cannot be written");
  const auto* p = static_cast<const char*>(data);
  // write may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (size > 0) {
    ssize_t w = ::write(fd, p, size);
    require(w > 0, "the fuzz directory cannot be written");
    p += w;
    size -= static_cast<size_t>(w);
  }
  ::close(fd);
  return path;
}

std::string put_file(const std::string& name, const std::string& bytes) {
  return put_file(name, bytes.data(), bytes.size());
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string numbered_catalogue() {
  std::string text = "# catalogue lines\n";
  for (int n = 1; n <= 18; ++n) text += "[" + std::to_string(n) + "]\n";
  for (int n = 2; n <= 36; ++n) text += "#\n<" + std::to_string(n) + ">\n";
  return text + "#\n<37 $U $I $c $V $O $$ $W>\n#\n";
}

void capture_run() {
  g_output.clear();
  platform::capture_output(&g_output);
  platform::set_year_for_testing(2026);
  set_end_run_hook(throw_run_ended);
}

void begin_run(RunContext& run) {
  static const std::string catalogue = put_file("catalogue.txt", numbered_catalogue());
  close_catalogue();
  run = RunContext{};
  set_context(&run);
  run.paths.set(RunPaths::kCallbookDir, work_dir().c_str());
  run.paths.set(RunPaths::kHostDir, work_dir().c_str());
  copy_text(run.station_name, "Q9BBS");
  copy_text(run.node_name, "Node 1.0");
  copy_text(run.node_location, "Anytown");
  copy_text(run.user_call, "Q1ABC");
  copy_text(run.user_first_name, "Ann");
  run.list_limit = 10;
  capture_run();
  require(open_catalogue_file(catalogue.c_str()), "the numbered catalogue cannot be opened");
}

callbook::Book book_of(const RunContext& run) {
  return {run.callbook_dir(), run.old_layout == 1, run.host_dir()};
}

const std::string& output() { return g_output; }

void require(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "torvel fuzz: %s\n", what);
  std::abort();
}

uint8_t Input::byte() {
  if (size_ == 0) return 0;
  --size_;
  return *data_++;
}

// For "ab\ncd" n is 2 and taken is 3, which returns "ab" and leaves "cd". Without a line feed
// everything is taken, and later calls return empty text.
std::string Input::line() {
  const void* lf = memchr(data_, '\n', size_);
  size_t n = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - data_) : size_;
  std::string text(reinterpret_cast<const char*>(data_), n);
  size_t taken = lf ? n + 1 : n;
  data_ += taken;
  size_ -= taken;
  return text;
}

}  // namespace torvel::fuzz
