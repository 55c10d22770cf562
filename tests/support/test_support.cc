#include "tests/support/test_support.h"

#include <sys/stat.h>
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
  platform::set_output_sink(&out);
  set_end_run_hook(throw_run_ended);
  use_catalogue(numbered_catalogue());
}

void RunFixture::TearDown() {
  close_catalogue();
  set_end_run_hook(nullptr);
  platform::set_output_sink(nullptr);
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

std::string RunFixture::take_output() {
  std::string s;
  s.swap(out);
  return s;
}

}  // namespace torvel::testing
