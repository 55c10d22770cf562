// The parsers behind the benchmark's exact figures, on small logs in the forms
// strace, callgrind and memcheck write.
#include "bench/exact.h"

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

}  // namespace
}  // namespace torvel::bench
