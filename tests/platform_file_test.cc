// A bisection compares its probes where the file's buffer holds them: what
// it sees, and where the file is left, must be what a seek and a read give.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/file.h"
#include "platform/scan.h"
#include "tests/support/test_support.h"

namespace torvel::platform {
namespace {

using testing::TempDir;

TEST(PlatformFileBytesAt, GivesWhatASeekAndAReadGive) {
  TempDir dir;
  // No two nearby positions hold the same byte, so bytes from the wrong place
  // of the file or of the buffer show.
  std::string bytes(20000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  dir.write("probes.dat", bytes);
  // (buffered from, how many, then the probe at, of n bytes)
  struct Case {
    int64_t from;
    int64_t buffered;
    int64_t at;
    size_t n;
  } cases[] = {
      {0, 4096, 100, 11},     // inside
      {0, 4096, 4085, 11},    // the last bytes buffered
      {0, 4096, 4086, 11},    // one past them: read across the end
      {0, 4096, 4096, 11},    // just after them
      {0, 4096, 12000, 11},   // far from them
      {0, 4096, 19995, 10},   // far, and the file ends inside
      {0, 4096, 20005, 4},    // far, past the end
      {8000, 2000, 7999, 8},  // one before the bytes buffered
      {8000, 2000, 8000, 194},
      {19990, 10, 19990, 10},  // the end of the file
      {19990, 10, 19995, 10},  // a probe the file ends inside
      {19990, 10, 20000, 1},   // past the end
  };
  for (const Case& c : cases) {
    File probed;
    File read;
    ASSERT_TRUE(probed.open(dir.file("probes.dat").c_str(), File::kBisection));
    ASSERT_TRUE(read.open(dir.file("probes.dat").c_str(), File::kBisection));
    ASSERT_TRUE(probed.will_read(c.from, c.buffered));
    ASSERT_TRUE(read.will_read(c.from, c.buffered));
    unsigned char spare[256];
    unsigned char copy[256];
    const unsigned char* got = probed.bytes_at(c.at, c.n, spare);
    const bool whole = read.seek(c.at) && read.read(copy, c.n) == static_cast<long>(c.n);
    ASSERT_EQ(whole, got != nullptr) << c.at;
    if (!whole) continue;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy), c.n),
              std::string(reinterpret_cast<const char*>(got), c.n))
        << c.at;
    EXPECT_EQ(read.tell(), probed.tell()) << c.at;
  }
}

TEST(PlatformScanFindNth, FindsTheCountedByteAtEveryPlace) {
  std::mt19937 rng(25);
  for (int round = 0; round < 2000; ++round) {
    const size_t n = std::uniform_int_distribution<size_t>(0, 70)(rng);
    std::string text(n, 'x');
    for (char& c : text) {
      if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) c = ',';
    }
    for (unsigned count = 1; count <= n + 1; ++count) {
      size_t want = n;
      unsigned seen = 0;
      for (size_t i = 0; i < n; ++i) {
        if (text[i] == ',' && ++seen == count) {
          want = i;
          break;
        }
      }
      // Bytes past the n searched hold commas too: none may count.
      const std::string bytes = text + ",,,,,,,,,,,,,,,,";
      EXPECT_EQ(want, find_nth(reinterpret_cast<const unsigned char*>(bytes.data()), n, ',', count))
          << text << " count " << count;
    }
  }
}

}  // namespace
}  // namespace torvel::platform
