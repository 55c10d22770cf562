// torvel-mkbook at a size where its sort runs on several threads, and a build
// that fails while it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "callbook/format.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

using callbook::Family;
using testing::ProgramResult;
using testing::run_program;

const std::string kTool = std::string(TORVEL_BIN_DIR) + "/torvel-mkbook";

// Records with a few names, places and ZIP codes spread over the input, so
// that equal keys lie in every part a threaded sort splits the input into.
// Field 14 holds each record's input number.
std::string spread_records(int count) {
  const char* const surnames[] = {"SMITH", "JONES", "ADAMS", "BROWN", "YOUNG"};
  const char* const given[] = {"ANN", "JOHN", "ROSE"};
  const char* const cities[] = {"ERIE", "YORK", "MILFORD"};
  const char* const zips[] = {"15213", "16501", "17401", "00501"};
  std::ostringstream out;
  for (int i = 0; i < count; ++i) {
    unsigned mix = static_cast<unsigned>(i) * 2654435761u;
    out << "Q" << i % 10 << char('A' + i / 10 % 26) << char('A' + i / 260 % 26)
        << char('A' + i / 6760 % 26) << "," << surnames[mix % 5] << ",," << given[mix / 5 % 3]
        << "," << char('A' + mix / 15 % 2) << ",90100,90200,40300,1 MAIN ST,"
        << cities[mix / 30 % 3] << ",PA," << zips[mix / 90 % 4] << ",E,," << i << "\n";
  }
  return out.str();
}

int input_number(const std::string& line) { return std::stoi(line.substr(line.rfind(',') + 1)); }

// The data lines of a family's file, its first line (no record) left out.
std::vector<std::string> data_lines(const testing::TempDir& dir, Family family) {
  std::vector<std::string> lines;
  std::istringstream in(dir.read(std::string("cb/") + callbook::family_files(family).data_name));
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

// Beyond 16384 records, on a machine of 8 or more processors, each family's
// sort runs on two or more threads; on a smaller one the test still holds the
// order against the single-threaded sort.
TEST(MkbookSort, EqualKeysKeepTheirInputOrder) {
  testing::TempDir dir;
  const int kCount = 40000;
  dir.write("records.txt", spread_records(kCount));
  ProgramResult r =
      run_program({kTool, "--records", dir.file("records.txt"), "--out", dir.file("cb")});
  ASSERT_EQ(r.status, 0) << r.err;
  for (Family family : {Family::kCall, Family::kName, Family::kState, Family::kZip}) {
    SCOPED_TRACE(callbook::family_files(family).data_name);
    std::vector<std::string> lines = data_lines(dir, family);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kCount));
    size_t equal_pairs = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
      int order = callbook::compare_record_lines(family, lines[i - 1].c_str(), lines[i].c_str());
      ASSERT_LE(order, 0) << lines[i - 1] << lines[i];
      if (order != 0) continue;
      ++equal_pairs;
      ASSERT_LT(input_number(lines[i - 1]), input_number(lines[i])) << lines[i - 1] << lines[i];
    }
    if (family != Family::kCall) {
      EXPECT_GT(equal_pairs, lines.size() / 2);
    }
  }
}

std::map<std::string, std::string> files_in(const testing::TempDir& dir, const std::string& sub) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file(sub))) {
    std::string name = entry.path().filename().string();
    files[name] = dir.read(sub + "/" + name);
  }
  return files;
}

// A build whose writes fail part way (here: a file-size limit, as a full disk
// would) keeps the callbook it was to replace, byte for byte, and leaves
// none of its temporaries behind.
TEST(MkbookBuild, FailedWriteKeepsTheOldFilesAndNoTemporaries) {
  testing::TempDir dir;
  dir.write("old.txt", spread_records(50));
  dir.write("new.txt", spread_records(20000));
  ProgramResult r = run_program({kTool, "--records", dir.file("old.txt"), "--out", dir.file("cb")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::map<std::string, std::string> before = files_in(dir, "cb");
  ASSERT_EQ(before.size(), 8u);

  // The limit is in blocks of 512 bytes or more: some 100 kB, less than one
  // of the new data files. SIGXFSZ ignored turns the limit into failed writes.
  r = run_program({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 200; exec \"$0\" \"$@\"", kTool,
                   "--records", dir.file("new.txt"), "--out", dir.file("cb")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
  const std::map<std::string, std::string> after = files_in(dir, "cb");
  std::vector<std::string> names_before, names_after;
  for (const auto& file : before) names_before.push_back(file.first);
  for (const auto& file : after) names_after.push_back(file.first);
  EXPECT_EQ(names_after, names_before);
  for (const auto& [name, bytes] : before) {
    EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name << " changed";
  }
}

}  // namespace
}  // namespace torvel
