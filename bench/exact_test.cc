// The parsers behind the benchmark's exact figures, on small logs in the forms
// strace, callgrind and memcheck write, and the minimum-I/O plan made from an
// strace log.
#include "bench/exact.h"
#include "bench/minimum.h"

#include <gtest/gtest.h>

namespace torvel::bench {
namespace {

TEST(ParseStrace, CountsReadsPerFileThroughPidColumnAndInterruptedCalls) {
  // strace -f pads the PID column; a read that strace shows in two pieces
  // counts once; a descriptor number reused for another file after close
  // belongs to the new file.
  const std::string log =
      "9340  execve(\"bin/torvel\", [\"bin/torvel\"], 0x7ffc /* 3 vars */) = 0\n"
      "9340  openat(AT_FDCWD, \"callbook/callbkc.idx\", O_RDONLY|O_CLOEXEC) = 3\n"
      "9340  pread64(3, \"torvel-mkbook\\0\\0\\0\"..., 8192, 0) = 184\n"
      "9340  close(3)                          = 0\n"
      "9340  openat(AT_FDCWD, \"msg/english.txt\", O_RDONLY|O_CLOEXEC) = 3\n"
      "9340  read(3, \"# a ) = 7 lookalike\"..., 4096) = 100\n"
      "9340  lseek(3, -60, SEEK_CUR)           = 40\n"
      "9340  openat(AT_FDCWD, \"host//wp/MOLK_WP.NDX\", O_RDONLY) = 4\n"
      "9340  pread64(4,  <unfinished ...>\n"
      "9340  <... pread64 resumed>\"N6SBH\\0\\0\"..., 8192, 2046) = 2057\n"
      "9340  read(4, 0x7ffd, 11) = -1 EIO (Input/output error)\n"
      "9340  openat(AT_FDCWD, \"missing\", O_RDONLY) = -1 ENOENT (No such file or directory)\n"
      "9340  write(1, \"\\nK1ABC\"..., 329) = 329\n"
      "9340  exit_group(1)                     = ?\n"
      "9340  +++ exited with 1 +++\n";
  SyscallCounts c = parse_strace(log, {"callbook/", "/wp/"});
  EXPECT_EQ(c.syscalls, 13);
  EXPECT_EQ(c.opens, 4);
  EXPECT_EQ(c.reads, 4);
  EXPECT_EQ(c.seeks, 1);
  EXPECT_EQ(c.writes, 1);
  EXPECT_EQ(c.read_bytes, 184 + 100 + 2057);
  EXPECT_EQ(c.data_reads, 3);  // the failed read on the white pages counts as a call
  EXPECT_EQ(c.data_bytes, 184 + 2057);
  EXPECT_EQ(c.data_mapped, 0);
}

TEST(ParseStrace, MappedDataFilesCountAsMappedNotRead) {
  const std::string log =
      "openat(AT_FDCWD, \"look.txt\", O_RDONLY) = 3\n"
      "mmap(NULL, 1337856, PROT_READ, MAP_SHARED, 3, 0) = 0x7f0000000000\n"
      "mmap(NULL, 8192, PROT_READ|PROT_WRITE, MAP_PRIVATE|MAP_ANONYMOUS, -1, 0) = 0x7f1\n"
      "close(3) = 0\n";
  SyscallCounts c = parse_strace(log, {"look.txt"});
  EXPECT_EQ(c.data_mapped, 1337856);
  EXPECT_EQ(c.data_bytes, 0);
}

TEST(ParseCallgrind, CountsAllocatorCallsOnceAsMemcheckWould) {
  // operator new calling malloc is one allocation; the allocator's insides and
  // calls between its entries do not count; compressed names are resolved.
  const std::string profile =
      "events: Ir\n"
      "fn=(1) main\n"
      "0 100\n"
      "cfn=(2) operator new(unsigned long)\n"
      "calls=3 0\n"
      "0 30\n"
      "cfn=(3) malloc\n"
      "calls=2 0\n"
      "0 20\n"
      "cfn=(4) strlen\n"
      "calls=9 0\n"
      "0 90\n"
      "fn=(2)\n"
      "cfn=(3)\n"
      "calls=3 0\n"
      "0 15\n"
      "fn=(3)\n"
      "cfn=(5) _int_malloc\n"
      "calls=5 0\n"
      "0 10\n"
      "fn=(6) __tzfile_read\n"
      "cfn=(7) malloc.part.0\n"
      "calls=1 0\n"
      "0 5\n"
      "summary: 262723\n";
  Profile p = parse_callgrind(profile);
  EXPECT_EQ(p.instructions, 262723);
  EXPECT_EQ(p.allocations, 3 + 2 + 1);
}

TEST(ParseCallgrind, UnreadableProfileGivesNoFigures) {
  Profile p = parse_callgrind("");
  EXPECT_EQ(p.instructions, -1);
  EXPECT_EQ(p.allocations, -1);
}

TEST(ParseMemcheck, TakesTheAllocationCountWithItsThousandsSeparators) {
  EXPECT_EQ(parse_memcheck_allocs("==12== HEAP SUMMARY:\n"
                                  "==12==     in use at exit: 0 bytes in 0 blocks\n"
                                  "==12==   total heap usage: 1,234 allocs, 1,230 frees, "
                                  "72,704 bytes allocated\n"),
            1234);
  EXPECT_EQ(parse_memcheck_allocs("==12== ERROR SUMMARY: 0 errors\n"), -1);
}

TEST(MinimumIoPlan, KeepsTheFormatsFilesAndReadsEachInTheFewestCalls) {
  const std::string log =
      // The configuration by its absolute path in the installation, read
      // twice and opened twice: one open, one read.
      "openat(AT_FDCWD, \"/inst/bin/torvel.CFG\", O_RDONLY) = 3\n"
      "newfstatat(3, \"\", {st_size=109, ...}, AT_EMPTY_PATH) = 0\n"
      "pread64(3, \"; Benchmark\"..., 32768, 0) = 109\n"
      "close(3) = 0\n"
      "openat(AT_FDCWD, \"/inst/bin/torvel.CFG\", O_RDONLY) = 3\n"
      "read(3, \"; Benchmark\"..., 64) = 64\n"
      "read(3, \"more\"..., 64) = 45\n"
      "read(3, \"\", 64) = 0\n"
      "close(3) = 0\n"
      // Not the formats': a directory never read, the time zone, a failed open.
      "openat(AT_FDCWD, \"dialogue/\", O_RDONLY|O_DIRECTORY) = 3\n"
      "getdents64(3, 0x7ffd, 32768) = 96\n"
      "close(3) = 0\n"
      "openat(AT_FDCWD, \"/etc/localtime\", O_RDONLY) = 3\n"
      "read(3, \"TZif2\"..., 4096) = 114\n"
      "close(3) = 0\n"
      "openat(AT_FDCWD, \"msg/missing.txt\", O_RDONLY) = -1 ENOENT (No such file)\n"
      // The dialogue record, read through one open and saved through another.
      "openat(AT_FDCWD, \"dialogue/Q9BEN.1\", O_RDONLY) = 3\n"
      "pread64(3, \"\\1\\0\"..., 97, 0) = 97\n"
      "close(3) = 0\n"
      // An index search: far probes one by one, then the last ones, which lie
      // within 4 KiB of each other, in one read.
      "openat(AT_FDCWD, \"callbook/callbkc.idx\", O_RDONLY) = 4\n"
      "pread64(4, \"torvel-mkbook\"..., 48, 0) = 48\n"
      "pread64(4, \"NR6ME\"..., 8, 65536) = 8\n"
      "pread64(4, \"AL7GA\"..., 8, 32768) = 8\n"
      "pread64(4, \"W 8JC\"..., 8, 34000) = 8\n"
      "pread64(4, \"N 4HM\"..., 8, 33000) = 8\n"
      "close(4) = 0\n"
      // The data file: the bisection inside one window merges; a read far off
      // (a second search, through a seek) stays apart.
      "openat(AT_FDCWD, \"callbook/callbkc.dat\", O_RDONLY) = 4\n"
      "pread64(4, \"CITY\"..., 512, 40960) = 512\n"
      "pread64(4, \"P,68\"..., 512, 45074) = 512\n"
      "pread64(4, \"N,,G\"..., 512, 43000) = 512\n"
      "lseek(4, 900000, SEEK_SET) = 900000\n"
      "read(4, \"K1AB\"..., 512) = 300\n"
      // A second index search has probes of its own.
      "openat(AT_FDCWD, \"callbook/callbkc.idx\", O_RDONLY) = 5\n"
      "pread64(5, \"torvel-mkbook\"..., 48, 0) = 48\n"
      "pread64(5, \"Q1AB\"..., 8, 40000) = 8\n"
      "close(5) = 0\n"
      "openat(AT_FDCWD, \"dialogue/Q9BEN.1\", O_WRONLY) = 5\n"
      "pwrite64(5, \"\\1\\0\"..., 97, 0) = 97\n"
      "close(5) = 0\n"
      "write(1, \"\\nK1ABC\"..., 300) = 300\n"
      "write(1, \"Call sign\"..., 32) = 32\n"
      "exit_group(1) = ?\n";
  PlanRules rules;
  rules.installation = "/inst";
  rules.data_window = 8192 + kMaxLineBytes;
  rules.renames = {{"dialogue/Q9BEN.1", "dialogue/Q9MIN.1"}};
  const std::vector<std::string> expected = {
      "o/inst/bin/torvel.CFG", "r0,0,109",
      "udialogue/Q9MIN.1",     "r1,0,97",
      "ocallbook/callbkc.idx", "r2,0,48", "r2,65536,8", "r2,32768,1240",
      "ocallbook/callbkc.dat", "r3,40960,4626",
      "r3,900000,300",         "r2,0,48", "r2,40000,8",
      "w1,0,97",               "s332"};
  EXPECT_EQ(minimum_io_plan(log, rules), expected);
}

TEST(MinimumIoPlan, SmallIndexIsOneRead) {
  // An index of a few entries fits one read with its header: nothing to bisect.
  const std::string log =
      "openat(AT_FDCWD, \"host/wp/MOLK_WP.NDX\", O_RDONLY) = 3\n"
      "pread64(3, \"N6SBH\"..., 11, 2046) = 11\n"
      "pread64(3, \"K9PVO\"..., 11, 1023) = 11\n"
      "pread64(3, \"KE6IL\"..., 22, 1188) = 22\n";
  EXPECT_EQ(minimum_io_plan(log, {}),
            (std::vector<std::string>{"ohost/wp/MOLK_WP.NDX", "r0,1023,1034"}));
  EXPECT_TRUE(minimum_io_plan("execve(\"bin/floor\", [], 0x0) = 0\n", {}).empty());
}

}  // namespace
}  // namespace torvel::bench
