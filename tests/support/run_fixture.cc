// The run fixture of test_support.h: a unit test's own run context, its
// output captured and its run endings thrown back to it.
#include "tests/support/test_support.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/output.h"
#include "platform/output_capture.h"
#include "run/catalogue.h"
#include "run/fatal.h"

namespace torvel::testing {
namespace {

// The hook may not return, so it throws; the exception unwinds out of the run's code to the
// nearest status_of.
[[noreturn]] void throw_run_ended(int status) { throw RunEnded{status}; }

}  // namespace

void RunFixture::SetUp() {
  set_context(&ctx);
  std::string base = dir.path() + "/";
  ctx.paths.set(RunPaths::kCallbookDir, base.c_str());
  ctx.paths.set(RunPaths::kHostDir, base.c_str());
  platform::capture_output(&out);
  set_end_run_hook(throw_run_ended);
  use_catalogue(numbered_catalogue());
}

void RunFixture::TearDown() {
  // The capture and the context point at members of this fixture, so both are cleared before those
  // are destroyed.
  close_catalogue();
  set_end_run_hook(nullptr);
  platform::capture_output(nullptr);
  platform::set_year_for_testing(0);
  set_context(nullptr);
}

void RunFixture::use_catalogue(const std::string& text) {
  dir.write("catalogue.txt", text);
  ASSERT_TRUE(open_catalogue_file(dir.file("catalogue.txt").c_str()));
}

// Catches RunEnded alone; another exception passes on to the test.
int RunFixture::status_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const RunEnded& ended) {
    return ended.status;
  }
  return -1;
}

std::string RunFixture::printed_by(const std::function<void(const char*)>& display,
                                   const std::vector<std::string>& lines, size_t from, size_t to) {
  // The earlier output is set aside, so that text holds just what display prints, and is put back
  // afterwards. An empty range gives an empty text.
  std::string saved = take_output();
  for (size_t i = from; i < to; ++i) display((lines[i] + "\n").c_str());
  std::string text = take_output();
  out = saved;
  return text;
}

std::string RunFixture::take_output() {
  // The swap empties out itself, which the capture goes on writing to.
  std::string s;
  s.swap(out);
  return s;
}

}  // namespace torvel::testing
