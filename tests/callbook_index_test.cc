#include "base/fatal.h"
#include "callbook/index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/callbook_support.h"

namespace torvel::callbook {
namespace {

using testing::index_header;

// Runs the bisection over `entries` (in order) for key, recording the probes.
struct Probed {
  int16_t result;
  std::vector<int> probes;
};
Probed bisect(const std::vector<int>& entries, int key, bool equal_ends, int count = -1) {
  Probed p{0, {}};
  p.result = bisect_entries(static_cast<int16_t>(count < 0 ? entries.size() : count), equal_ends,
                            [&](int16_t mid) {
                              p.probes.push_back(mid);
                              return key - entries[static_cast<size_t>(mid)];
                            });
  return p;
}

TEST(BisectTest, ProbeOrderAndResult) {
  const std::vector<int> ten = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  struct Case {
    std::vector<int> entries;
    int key;
    bool equal_ends;
    std::vector<int> probes;
    int result;
  };
  const Case cases[] = {
      {ten, 65, true, {5, 7, 6}, 6},           // the worked example
      {ten, 5, true, {5, 2, 1}, 0},            // before every probed entry: block 0
      {ten, 95, true, {5, 7, 8, 9}, 9},        // after every entry: the last block
      {ten, 50, true, {5}, 5},                 // equal ends the search at once
      {ten, 50, false, {5, 2, 3, 4}, 4},       // equal steps left in state and ZIP
      {ten, 0, false, {5, 2, 1}, 0},           // entry 0 is never probed
      {{0, 10}, 10, true, {1}, 1},             // N = 2: only entry 1
      {{0, 10}, 10, false, {1}, 0},
      {{0, 10}, 5, true, {1}, 0},
      {{7}, 100, true, {0}, 0},                // N = 1: entry 0, result 0 whatever it gives
      {{7}, -100, false, {0}, 0},
  };
  for (const Case& c : cases) {
    Probed p = bisect(c.entries, c.key, c.equal_ends);
    EXPECT_EQ(c.probes, p.probes) << "key " << c.key;
    EXPECT_EQ(c.result, p.result) << "key " << c.key;
  }
  // N = 0 still probes entry 0 once.
  Probed empty = bisect({7}, 100, true, 0);
  EXPECT_EQ(std::vector<int>{0}, empty.probes);
  EXPECT_EQ(0, empty.result);
}

TEST(IndexHeaderTest, TextAndOldLayouts) {
  IndexHeader h;
  std::string text(kTextHeaderSize, '\0');
  text.replace(16, 7, std::string("  4096\0", 7));
  text.replace(24, 4, "+12 ");
  text.replace(32, 3, " 8x");
  decode_index_header(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false, h);
  EXPECT_EQ(4096, h.block_size());
  EXPECT_EQ(12, h.entry_count());
  EXPECT_EQ(8, h.entry_size());

  // A value that fills its slot runs on into the next one.
  text.replace(16, 8, "10000000");
  text.replace(24, 8, "2       ");
  decode_index_header(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false, h);
  EXPECT_EQ(100000002, h.block_size());

  std::string old = index_header(40000, 3, 6, true);
  decode_index_header(reinterpret_cast<const uint8_t*>(old.data()), old.size(), true, h);
  EXPECT_EQ(40000, h.block_size());  // unsigned, not negative
  EXPECT_EQ(3, h.entry_count());
  EXPECT_EQ(6, h.entry_size());
  EXPECT_STREQ("40000", h.text + 16);
  EXPECT_TRUE(h.usable(Family::kZip));

  old = index_header(100, 0xFFFF, 6, true);  // count -1
  decode_index_header(reinterpret_cast<const uint8_t*>(old.data()), old.size(), true, h);
  EXPECT_EQ(-1, h.entry_count());
  EXPECT_FALSE(h.usable(Family::kZip));
}

TEST(IndexHeaderTest, UsableOnlyWithinTheFamilysLimits) {
  struct Case {
    int block, count, size;
    Family family;
    bool usable;
  };
  const Case cases[] = {
      {4096, 10, 8, Family::kCall, true},   {4096, 0, 8, Family::kCall, true},
      {4096, 10, 9, Family::kCall, false},  {4096, 10, 18, Family::kName, true},
      {4096, 10, 19, Family::kName, false}, {4096, 10, 42, Family::kState, true},
      {4096, 10, 43, Family::kState, false}, {4096, 10, 6, Family::kZip, true},
      {4096, 10, 7, Family::kZip, false},   {4096, 10, 0, Family::kZip, false},
      {4096, -1, 6, Family::kZip, false},   {0, 10, 6, Family::kZip, false},
      {-512, 10, 6, Family::kZip, false},   {4096, 40000, 6, Family::kZip, false},
  };
  for (const Case& c : cases) {
    IndexHeader h;
    std::string text = index_header(c.block, c.count, c.size, false);
    decode_index_header(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false, h);
    EXPECT_EQ(c.usable, h.usable(c.family)) << c.block << " " << c.count << " " << c.size;
  }
}

TEST(IndexEntryCompareTest, FamilyRules) {
  // Name: at most S characters; an entry that is equal all through may be cut
  // from a longer name, so the key counts as before it.
  EXPECT_EQ(0, compare_index_entry(Family::kName, "SMITH", "SMITH\0\0\0", 8));
  EXPECT_LT(compare_index_entry(Family::kName, "SMITHERSON", "SMITHERS", 8), 0);
  EXPECT_LT(compare_index_entry(Family::kName, "SMITHERS", "SMITHERS", 8), 0);
  EXPECT_GT(compare_index_entry(Family::kName, "SMITHZ", "SMITHERS", 8), 0);
  // State: whole texts; an entry without its NUL ends at its last byte.
  EXPECT_EQ(0, compare_index_entry(Family::kState, "PAANYTOWN", "PAANYTOWN\0", 10));
  EXPECT_GT(compare_index_entry(Family::kState, "PAANYTOWNS", "PAANYTOWN\0", 10), 0);
  EXPECT_GT(compare_index_entry(Family::kState, "PAANYTOWNX", "PAANYTOWN", 9), 0);
  // ZIP: five characters.
  EXPECT_EQ(0, compare_index_entry(Family::kZip, "12345", "123456", 6));
  EXPECT_LT(compare_index_entry(Family::kZip, "12345", "12346\0", 6), 0);
  // Call: the call-sign order over the entry.
  EXPECT_LT(compare_index_entry(Family::kCall, "ZZ9AAA", "A 0AAB\0\0", 8), 0);
}

class IndexSearchTest : public testing::CallbookFixture {};

// A call-sign index over four blocks of 100 bytes whose entries are given.
void write_call_index(const testing::TempDir& dir, bool old_layout) {
  std::string entries;
  for (const char* key : {"Q 1AA ", "Q 1BB ", "Q 1CC ", "Q 1DD "}) entries += std::string(key) + "  ";
  dir.write("callbkc.idx", index_header(100, 4, 8, old_layout) + entries);
}

TEST_F(IndexSearchTest, FindsTheBlockInBothLayouts) {
  for (bool old_layout : {false, true}) {
    book.old_layout = old_layout;
    write_call_index(dir, old_layout);
    struct Case {
      const char* key;
      int32_t block;
    };
    for (const Case& c : {Case{"Q 1A  ", 0}, Case{"Q 1BB ", 100}, Case{"Q 1BC ", 100},
                          Case{"Q 1CC ", 200}, Case{"Q 1ZZ ", 300}}) {
      IndexHeader h;
      EXPECT_EQ(c.block, index_search(book, Family::kCall, c.key, h)) << c.key << " old " << old_layout;
      EXPECT_EQ(100, h.block_size());
    }
  }
}

TEST_F(IndexSearchTest, MissingIndexIsAnOpenFailure) {
  IndexHeader h;
  EXPECT_EQ(0, status_of([&] { index_search(book, Family::kZip, "12345", h); }));
  EXPECT_EQ("<27>\n", out);
}

TEST_F(IndexSearchTest, UnreadableOrUnusableIndexEndsTheRun) {
  const std::string path = dir.path() + "/";
  struct Case {
    Family family;
    std::string index;
    std::string output;
  };
  const Case cases[] = {
      // Too short for one entry; the user is not shown the path, the log names it.
      {Family::kZip, index_header(100, 4, 6, false) + "12345",
       "<36>\n<27>\n"},
      {Family::kZip, "", "<36>\n<27>\n"},
      {Family::kName, index_header(100, 0, 18, false), "<36>\n<27>\n"},
      // Refused headers, reported the same way.
      {Family::kCall, index_header(100, 1, 9, false) + std::string(9, 'A'),
       "<36>\n<27>\n"},
      {Family::kState, index_header(100, -2, 42, false) + std::string(42, 'A'),
       "<36>\n<27>\n"},
      {Family::kName, index_header(0, 1, 18, false) + std::string(18, 'A'), "<36>\n<27>\n"},
      {Family::kZip, index_header(100, 1, 0, false), "<36>\n<27>\n"},
  };
  for (const Case& c : cases) {
    dir.write(family_files(c.family).index_name, c.index);
    IndexHeader h;
    EXPECT_EQ(0, status_of([&] { index_search(book, c.family, "SMITH", h); }));
    EXPECT_EQ(c.output, take_output());
    // The sysop's log names the index the user is not shown.
    EXPECT_NE(std::string(last_failure()).find(path + family_files(c.family).index_name),
              std::string::npos)
        << last_failure();
  }
}

}  // namespace
}  // namespace torvel::callbook
