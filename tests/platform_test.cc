#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/host_path.h"
#include "platform/program.h"
#include "platform/save.h"
#include "platform/scan.h"
#include "tests/support/test_support.h"

namespace torvel::platform {
namespace {

using testing::TempDir;

std::string translated(const std::string& composed) {
  char out[4096];
  if (!translate_path(composed.c_str(), out, sizeof out)) return "<refused>";
  return out;
}

TEST(PlatformPath, DrivesBackslashesAndCaseBlindNames) {
  TempDir dir;
  dir.write("Host/Sub/INF.SYS", "x");
  setenv("TORVEL_DRIVE_D", dir.path().c_str(), 1);
  unsetenv("TORVEL_DRIVE_Q");
  EXPECT_EQ(translated("D:\\Host\\Sub\\INF.SYS"), dir.path() + "/Host/Sub/INF.SYS");
  EXPECT_EQ(translated("d:\\host\\SUB\\inf.sys"), dir.path() + "/Host/Sub/INF.SYS");
  EXPECT_EQ(translated(dir.path() + "/HOST/sub/Inf.Sys"), dir.path() + "/Host/Sub/INF.SYS");
  // A file yet to be created keeps its composed name in a resolved directory.
  EXPECT_EQ(translated("D:\\HOST\\New.File"), dir.path() + "/Host/New.File");
  EXPECT_EQ(translated("Q:\\X"), "<refused>");
  unsetenv("TORVEL_DRIVE_D");
}

// An open finds the one spelling a directory holds, whichever part of the
// path is spelled otherwise; a file under no spelling fails as missing and
// keeps its composed name in the directory's own spelling.
TEST(PlatformPath, OpensTheSpellingTheDirectoryHolds) {
  TempDir dir;
  dir.write("Bin/TORVEL.CFG", "");
  dir.write("Bin/Host.Cfg", "");
  const struct {
    const char* composed;
    const char* host;
    bool there;
  } cases[] = {
      {"Bin/torvel.CFG", "Bin/TORVEL.CFG", true}, {"bin/torvel.cfg", "Bin/TORVEL.CFG", true},
      {"Bin/host.cfg", "Bin/Host.Cfg", true},     {"BIN/HOST.CFG", "Bin/Host.Cfg", true},
      {"bin/absent.cfg", "Bin/absent.cfg", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.composed);
    char path[kHostPath];
    errno = 0;
    const int fd = open_composed(dir.file(c.composed).c_str(), O_RDONLY | O_CLOEXEC, path, sizeof path);
    EXPECT_EQ(std::string(path), dir.file(c.host));
    if (c.there) {
      EXPECT_GE(fd, 0);
      close(fd);
    } else {
      EXPECT_LT(fd, 0);
      EXPECT_EQ(errno, ENOENT);
    }
  }
}

TEST(PlatformFile, BinaryReadsAndSeeksPastTheBuffer) {
  TempDir dir;
  std::string big(20000, 'a');
  big[15000] = 'Z';
  dir.write("b.dat", big + "\r\n");
  File f;
  ASSERT_TRUE(f.open(dir.file("b.dat").c_str(), File::kBisection));
  EXPECT_EQ(f.length(), 20002);
  char c = 0;
  ASSERT_TRUE(f.seek(15000));
  EXPECT_EQ(f.read(&c, 1), 1);
  EXPECT_EQ(c, 'Z');
  char tail[8];
  ASSERT_TRUE(f.seek(19999));
  EXPECT_EQ(f.read(tail, sizeof tail), 3);
  EXPECT_EQ(std::string(tail, 3), "a\r\n");
  EXPECT_EQ(f.read(tail, 1), 0);
  EXPECT_FALSE(f.seek(-1));
  EXPECT_FALSE(File().open(dir.file("missing").c_str(), File::kBisection));
  EXPECT_FALSE(File().open(dir.path().c_str(), File::kBisection));  // a directory is no file
}

TEST(PlatformFile, SaveReplacesTheWholeFileInPlace) {
  TempDir dir;
  dir.write("d/old", "previous contents");
  ASSERT_TRUE(save_file(dir.file("D/OLD").c_str(), "new", 3));
  EXPECT_EQ(dir.read("d/old"), "new");
  ASSERT_TRUE(save_file(dir.file("d/old").c_str(), "longer", 6));
  EXPECT_EQ(dir.read("d/old"), "longer");
  ASSERT_TRUE(save_file(dir.file("d/Old").c_str(), "again", 5));  // no second file
  EXPECT_EQ(dir.read("d/old"), "again");
  ASSERT_TRUE(save_file(dir.file("d/fresh.7").c_str(), "x", 1));
  EXPECT_EQ(dir.read("d/fresh.7"), "x");
  EXPECT_FALSE(save_file(dir.file("nodir/x").c_str(), "x", 1));
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.file("d"))) entries += e.is_regular_file();
  EXPECT_EQ(entries, 2);
}

// A FIFO in a file's place must neither block nor be taken for the file. The
// test holds both ends open itself, so a reader or writer that would wait
// does not: an open that wrongly succeeds fails the test instead of hanging it.
TEST(PlatformFile, OnlyRegularFilesAreReadOrWritten) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  int both_ends = ::open(dir.file("fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(both_ends, 0);
  dir.write("d/x", "");
  // Every reading: the one that asks the type, and those that tell it by the
  // first read, which a FIFO or a directory fails.
  const File::Reading kReadings[] = {File::kBisection, File::kWholeFile, File::record(0, 1),
                                     File::record(100, 8), File::record(100)};
  for (File::Reading reading : kReadings) {
    for (File::Access access : {File::Access::kRead, File::Access::kReadWrite}) {
      for (const char* name : {"fifo", "FIFO", "d", "/dev/null"}) {  // FIFO: found case-blind
        const std::string path = name[0] == '/' ? name : dir.file(name);
        ASSERT_FALSE(File().open(path.c_str(), reading, File::Links::kFollow, access))
            << name << " at " << reading.at;
      }
    }
  }
  ASSERT_FALSE(save_file(dir.file("fifo").c_str(), "record", 6));
  char got[8];
  EXPECT_EQ(::read(both_ends, got, sizeof got), -1);  // nothing went in
  ::close(both_ends);
  // With nobody at the other end, neither open may wait for one.
  EXPECT_FALSE(File().open(dir.file("fifo").c_str(), File::kBisection));
  EXPECT_FALSE(save_file(dir.file("fifo").c_str(), "record", 6));

  EXPECT_FALSE(save_file(dir.file("d").c_str(), "record", 6));
}

// A device that reads on for ever fills every first read: it is refused as
// the open that asks the type refuses it, also through a link.
TEST(PlatformFile, ADeviceThatFillsTheFirstReadIsNoFile) {
  TempDir dir;
  ASSERT_EQ(symlink("/dev/zero", dir.file("INF.SYS").c_str()), 0);
  const File::Reading kReadings[] = {File::kBisection, File::kWholeFile, File::record(0, 1),
                                     File::record(0, 98), File::record(720, 360),
                                     File::record(720)};
  for (File::Reading reading : kReadings) {
    for (const std::string& path : {std::string("/dev/zero"), dir.file("INF.SYS")}) {
      EXPECT_FALSE(File().open(path.c_str(), reading))
          << path << " " << reading.at << " " << reading.size;
    }
  }
}

// No read reaches past the largest position: a first read, a fetch or a read
// there gives nothing, with no position overflowing on the way.
TEST(PlatformFile, ReadsNearTheLargestPosition) {
  TempDir dir;
  dir.write("f", std::string(720, 'u'));
  const int64_t at = INT64_MAX / 360 * 360;
  File f;
  ASSERT_TRUE(f.open(dir.file("f").c_str(), File::record(at, 360)));
  char got[360];
  ASSERT_TRUE(f.seek(at));
  EXPECT_LE(f.read(got, sizeof got), 0);
  EXPECT_TRUE(f.will_probe(INT64_MAX - 100, 4000));
  EXPECT_TRUE(f.will_read(INT64_MAX - 100, 30000));
  EXPECT_EQ(f.length(), 720);
  ASSERT_TRUE(f.seek(INT64_MAX));
  EXPECT_LE(f.read(got, sizeof got), 0);
}

// The record read and written through one descriptor: the save cuts what
// lay beyond it, also when the first read came out full, and a file that may
// only be read is read, its rewrite refused (the caller then saves by name).
TEST(PlatformFile, ReadAndRewrittenThroughOneDescriptor) {
  TempDir dir;
  const std::string kinds[] = {"", "old", "old record", std::string(5000, 'o')};
  for (const std::string& before : kinds) {
    dir.write("r", before);
    File f;
    ASSERT_TRUE(f.open(dir.file("r").c_str(), File::kWholeFile, File::Links::kRefuse,
                       File::Access::kReadWrite))
        << before.size();
    char got[16] = {};
    EXPECT_EQ(f.read(got, 8), static_cast<long>(std::min<size_t>(before.size(), 8)));
    f.release_buffer();
    ASSERT_TRUE(rewrite(f, "new rec", 7));
    EXPECT_EQ(dir.read("r"), "new rec") << before.size();
    EXPECT_FALSE(f.is_open());  // the rewrite closes it, and tells a failed close
  }
  dir.write("ro", "kept");
  ASSERT_EQ(chmod(dir.file("ro").c_str(), 0444), 0);
  if (geteuid() != 0) {  // the superuser may write it anyway
    File f;
    ASSERT_TRUE(f.open(dir.file("ro").c_str(), File::kWholeFile, File::Links::kRefuse,
                       File::Access::kReadWrite));
    char got[8] = {};
    EXPECT_EQ(f.read(got, sizeof got), 4);
    EXPECT_FALSE(rewrite(f, "x", 1));
    EXPECT_EQ(dir.read("ro"), "kept");
  }
  File read_only;
  ASSERT_TRUE(read_only.open(dir.file("r").c_str(), File::kWholeFile));
  EXPECT_FALSE(rewrite(read_only, "x", 1));
}

// More files at once than the static buffers: each still reads its own bytes.
TEST(PlatformFile, ManyFilesOpenAtOnce) {
  TempDir dir;
  std::vector<File> files(20);
  for (size_t i = 0; i < files.size(); ++i) {
    dir.write("f" + std::to_string(i), std::string(3000, static_cast<char>('a' + i)));
    ASSERT_TRUE(files[i].open(dir.file("f" + std::to_string(i)).c_str(), File::kWholeFile));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    char got[3001] = {};
    ASSERT_EQ(files[i].read(got, sizeof got), 3000);
    EXPECT_EQ(std::string(got), std::string(3000, static_cast<char>('a' + i))) << i;
    EXPECT_EQ(files[i].length(), 3000);
  }
}

TEST(PlatformFile, LinksAreFollowedForReadingOnlyWhenAllowed) {
  TempDir dir;
  dir.write("elsewhere/victim", std::string(5000, 'v'));
  ASSERT_EQ(symlink(dir.file("elsewhere/victim").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("elsewhere/new").c_str(), dir.file("dangling").c_str()), 0);
  File f;
  ASSERT_TRUE(f.open(dir.file("link").c_str(), File::kBisection));
  EXPECT_EQ(f.length(), 5000);
  for (const char* name : {"link", "LINK", "dangling"}) {
    EXPECT_FALSE(File().open(dir.file(name).c_str(), File::kBisection, File::Links::kRefuse))
        << name;
    EXPECT_FALSE(save_file(dir.file(name).c_str(), "record", 6)) << name;
  }
  EXPECT_EQ(dir.read("elsewhere/victim"), std::string(5000, 'v'));
  EXPECT_FALSE(dir.exists("elsewhere/new"));
  struct stat st;
  ASSERT_EQ(lstat(dir.file("dangling").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(PlatformProgram, SearchesCurrentDirectoryThenPath) {
  TempDir dir;
  dir.write("first/other", "");
  dir.write("second/TORVEL.CFG", "");
  std::string saved = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (dir.file("first") + ":" + dir.file("second")).c_str(), 1);
  char out[4096];
  EXPECT_TRUE(find_on_search_path("torvel.cfg", out, sizeof out));
  EXPECT_EQ(std::string(out), dir.file("second/TORVEL.CFG"));
  EXPECT_FALSE(find_on_search_path("absent.cfg", out, sizeof out));
  setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(program_path("ignored", out, sizeof out));
  EXPECT_NE(std::string(out).find("torvel_platform_tests"), std::string::npos);
}

// The year from UTC arithmetic must be the local year in every time zone,
// also in the hours around a new year, in leap years and before 1970.
TEST(PlatformClock, YearAtAgreesWithLocalTimeAroundEveryNewYear) {
  const char* saved = getenv("TZ");
  std::string old_tz = saved ? saved : "";
  const char* zones[] = {"UTC0", "XXX-14", "XXX12", "XXX-5:30", "XXX3", "XXX-1YYY,M3.5.0,M10.5.0/3"};
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    tzset();
    for (int year : {1901, 1969, 1970, 1999, 2000, 2024, 2026, 2100, 2400}) {
      struct tm start = {};
      start.tm_year = year - 1900;
      start.tm_mday = 1;
      const time_t new_year = timegm(&start);
      for (time_t delta = -3 * 86400; delta <= 3 * 86400; delta += 1800) {
        const time_t t = new_year + delta;
        struct tm local;
        ASSERT_NE(localtime_r(&t, &local), nullptr);
        ASSERT_EQ(year_at(t), local.tm_year + 1900) << zone << " at " << t;
      }
      struct tm mid = start;
      mid.tm_mon = 6;
      EXPECT_EQ(year_at(timegm(&mid)), year) << zone;
    }
  }
  if (saved) {
    setenv("TZ", old_tz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// The word-at-a-time search must find the first stop wherever it lies in a
// word or the tail, among neighbours that a borrow or a carry between bytes
// would mistake for it (the values just above and below, and high bytes).
TEST(PlatformScan, FindsTheFirstStopAmongLookalikeBytes) {
  const unsigned char lookalikes[] = {0x00, 0x01, 0x09, 0x0B, 0x0C, 0x0E, 0x19, 0x1B,
                                      0x7F, 0x80, 0x8A, 0x9A, 0xFF, 'a'};
  auto first_stop = [](const std::vector<unsigned char>& bytes, const std::vector<unsigned char>& stops) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      for (unsigned char s : stops) {
        if (bytes[i] == s) return i;
      }
    }
    return bytes.size();
  };
  auto search = [](const std::vector<unsigned char>& b, size_t stop_count) {
    switch (stop_count) {
      case 1: return span_until(b.data(), b.size(), '\n');
      case 2: return span_until(b.data(), b.size(), '\n', 0x1A);
      default: return span_until(b.data(), b.size(), '\n', '\0', '\r', 0x1A);
    }
  };
  const std::vector<unsigned char> stop_sets[] = {{'\n'}, {'\n', 0x1A}, {'\n', '\0', '\r', 0x1A}};
  for (const auto& stops : stop_sets) {
    for (size_t size = 0; size <= 24; ++size) {
      for (unsigned char filler : lookalikes) {
        std::vector<unsigned char> bytes(size, filler);
        for (unsigned char& b : bytes) {
          if (first_stop({b}, stops) == 0) b = 'a';  // no stop among the fillers
        }
        EXPECT_EQ(size, search(bytes, stops.size())) << size << " bytes of " << int(filler);
        for (size_t at = 0; at < size; ++at) {
          for (unsigned char stop : stops) {
            std::vector<unsigned char> with = bytes;
            with[at] = stop;
            if (at + 1 < size) with[at + 1] = stops[0];  // a later stop must not win
            EXPECT_EQ(at, search(with, stops.size()))
                << int(stop) << " at " << at << " of " << size << " among " << int(filler);
          }
        }
      }
    }
  }
}

// A search of a short span that may read past it finds a stop in the span
// wherever it lies, and none of those just past its end.
TEST(PlatformScan, SpanWithinReadableBytesStopsOnlyInsideIt) {
  for (size_t n = 0; n <= 40; ++n) {
    for (size_t past = 0; past <= 20; ++past) {
      const std::vector<unsigned char> bytes(n + past, 'a');
      for (size_t beyond = 0; beyond < past; ++beyond) {
        std::vector<unsigned char> after = bytes;
        after[n + beyond] = ';';
        EXPECT_EQ(span_until_within(after.data(), n, after.size(), ';', '#'), n)
            << n << "+" << past << ", a stop " << beyond << " past the span";
      }
      for (size_t at = 0; at < n; ++at) {
        std::vector<unsigned char> with = bytes;
        with[at] = '#';
        EXPECT_EQ(span_until_within(with.data(), n, with.size(), ';', '#'), at)
            << at << " of " << n << "+" << past;
      }
    }
  }
}

// The marks of a pass over a file: every LF and Ctrl-Z (or NUL) of a
// stretch, among bytes a carry between bytes would mistake for them, and none
// past its end (the bytes after the stretch are LFs and Ctrl-Zs, and a short
// stretch is marked from a copy filled with NULs). Both ways of marking agree.
TEST(PlatformScan, MarksEveryLookedForByteOfAStretch) {
  const unsigned char kinds[] = {'\n', 0x1A, 0x00, 0x09, 0x0B, 0x19, 0x1B, 0x8A, 0x9A, 0xFF, 'a'};
  auto expected_marks = [](const std::vector<unsigned char>& bytes, size_t n, unsigned char b) {
    ByteMarks marks;
    for (size_t i = 0; i < n; ++i) {
      if (bytes[i] == '\n') marks.a |= uint64_t{1} << i;
      if (bytes[i] == b) marks.b |= uint64_t{1} << i;
    }
    return marks;
  };
  uint32_t seed = 12345;
  for (int round = 0; round < 260; ++round) {
    std::vector<unsigned char> bytes(kMarkedBytes * 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      bytes[i] = i < kMarkedBytes ? kinds[(seed >> 16) % sizeof kinds] : (i % 2 ? '\n' : 0x1A);
    }
    const size_t n = static_cast<size_t>(round) % (kMarkedBytes + 1);
    for (unsigned char b : {0x1A, 0x00}) {
      const ByteMarks expected = expected_marks(bytes, n, b);
      const ByteMarks marks = mark_bytes(bytes.data(), n, '\n', b);
      EXPECT_EQ(marks.a, expected.a) << n << " bytes, round " << round;
      EXPECT_EQ(marks.b, expected.b) << n << " bytes, round " << round << ", byte " << int(b);
    }
    const ByteMarks whole = expected_marks(bytes, kMarkedBytes, 0x1A);
    const ByteMarks by_words = scan_detail::mark_bytes_by_words(bytes.data(), '\n', 0x1A);
    EXPECT_EQ(by_words.a, whole.a) << "round " << round;
    EXPECT_EQ(by_words.b, whole.b) << "round " << round;
  }
}

TEST(PlatformBytes, LittleEndianRoundTrip) {
  uint8_t b[4];
  PutFixed32(b, 100000);
  EXPECT_EQ(b[0], 0xA0);
  EXPECT_EQ(b[1], 0x86);
  EXPECT_EQ(b[2], 0x01);
  EXPECT_EQ(b[3], 0x00);
  EXPECT_EQ(GetFixed32(b), 100000u);
  PutFixed16(b, 40000);
  EXPECT_EQ(GetFixed16(b), 40000);
}

}  // namespace
}  // namespace torvel::platform
