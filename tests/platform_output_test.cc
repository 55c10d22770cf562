// The output writer past its buffer: what reaches standard output is every
// byte in order, whether a write fits the buffer, overflows it or is larger
// than it, and whatever the length of a formatted text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "platform/output.h"
#include "platform/output_capture.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

// Runs `write` with standard output sent to a file; gives what it wrote.
template <typename F>
std::string standard_output_of(F write) {
  testing::TempDir dir;
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int file = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (saved < 0 || file < 0 || dup2(file, STDOUT_FILENO) < 0) {
    ADD_FAILURE() << "cannot redirect standard output";
    return "";
  }
  close(file);
  write();
  platform::out_flush();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return dir.read("out");
}

TEST(OutputWriter, KeepsEveryByteInOrderPastItsBuffer) {
  const std::string fits(5000, 'a');
  const std::string overflows(5000, 'b');    // together with the first: past 8 KB
  const std::string larger(20000, 'c');      // larger than the whole buffer
  const std::string long_field(3000, 'd');
  std::string got = standard_output_of([&] {
    platform::out_text(fits.c_str());
    platform::out_write(overflows.data(), overflows.size());
    platform::out_char('|');
    platform::out_write(larger.data(), larger.size());
    platform::out_char('<');
    platform::out_text(long_field.c_str());
    platform::out_text("|42>");
    platform::out_text("");
    platform::out_text("end\n");
  });
  EXPECT_EQ(got, fits + overflows + "|" + larger + "<" + long_field + "|42>end\n");
}

TEST(OutputWriter, LongTextReachesACapture) {
  std::string sink;
  platform::capture_output(&sink);
  const std::string long_field(10000, 'x');
  platform::out_text(long_field.c_str());
  platform::out_text(" end.");
  platform::capture_output(nullptr);
  EXPECT_EQ(sink, long_field + " end.");
}

TEST(OutputWriter, DecimalsAsPrintfPrintsThem) {
  const long values[] = {0, 5, -5, 9, 10, 42, -42, 99, 100, 2026, -105, LONG_MAX, LONG_MIN};
  for (long value : values) {
    for (int width : {0, 1, 2, 3, 5}) {
      std::string sink;
      platform::capture_output(&sink);
      platform::out_decimal(value, width);
      platform::capture_output(nullptr);
      char expected[32];
      snprintf(expected, sizeof expected, "%0*ld", width, value);
      EXPECT_EQ(sink, expected) << value << " in " << width;
    }
  }
}

}  // namespace
}  // namespace torvel
