// torvel-import: the join of the licence database's files with its choices,
// and the committed sample imported, built and asked through the real program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "callbook/format.h"
#include "tests/support/installation.h"
#include "tests/support/test_support.h"
#include "tools/mkbook/build.h"
#include "tools/mkbook/records.h"

namespace torvel {
namespace {

using testing::ProgramResult;
using testing::run_program;
using testing::TempDir;

const std::string kImport = std::string(TORVEL_BIN_DIR) + "/torvel-import";
const std::string kSample = std::string(TORVEL_SOURCE_DIR) + "/tools/import/uls-sample";

// What the builder refuses of a records text, one line each; "" for none.
std::string builder_errors(const std::string& records) {
  // This is the builder's own reader working on text in memory, so a test learns whether the
  // builder would take the records without building a callbook. The parsed records are dropped;
  // the errors are what count.
  mkbook::Records taken;
  mkbook::Diagnostics diag;
  mkbook::Progress quiet;
  mkbook::read_records_text(records, taken, diag, quiet);
  std::string all;
  for (const std::string& e : diag.errors()) all += e + "\n";
  return all;
}

// EN, HD, AM and HS rows of a few licences, each showing one of the choices.
class ImportFiles : public ::testing::Test {
 protected:
  // The rows of the four files belong together by the identifier in column 2, so "1" ties W1AW's
  // name, status, class and dates together. Every test starts from these files in a directory of
  // its own and may overwrite them.
  void SetUp() override {
    // Columns count from 1 with the row type as the first: identifier 2, call sign 5, entity 8,
    // first name 9, last name 11, street 16, city 17, state 18, ZIP code 19, box 20. The messages
    // the tests expect use the same numbers.
    auto en = [](const std::string& id, const std::string& call, const std::string& entity,
                 const std::string& first, const std::string& last, const std::string& street,
                 const std::string& zip, const std::string& box) {
      return "EN|" + id + "|||" + call + "|L||" + entity + "|" + first + "|Q|" + last +
             "|||||" + street + "|Springfield|il|" + zip + "|" + box + "||000||I|||\r\n";
    };
    // Licence 2 has no last name, so its entity name must stand in. Licences 1 and 6 hold the same
    // call sign, and the lower-case "w1aw" shows that case does not matter.
    dir.write("EN.dat",
              en("1", "w1aw", "SMITH, ANN", "Ann", "Smith", "1 Main St", "123456789", "") +
                  en("2", "K2CLB", "Radio Club, Inc", "", "", "", "60601", "44") +
                  en("3", "W3ABCD", "X", "X", "X", "", "60601", "") +   // suffix of four letters
                  "EN|4|||N4SHORT\r\n" +                                // too few columns
                  en("5", "N5OLD", "Old, Otto", "Otto", "Old", "5 Elm", "60601", "") +
                  en("6", "W1AW", "SMITH, ANN", "Ann", "Smith", "9 Old Rd", "60601", "") +
                  en("7", "KB7NEW", "Neu, Nina", "Nina", "Neu", "7 Oak", "60601", ""));
    // Column 6 is the status, 8 and 9 are the dates that end up second and third in a station's
    // line, and 10 is the date that becomes the CANCELLED remark. Licence 3 has no row here on
    // purpose: its call sign is refused anyway.
    dir.write("HD.dat",
              "HD|1|||W1AW|A|HA|03/05/2019|03/05/2029|\n"
              "HD|2|||K2CLB|A|HA|2020-01-01|01/01/2030|\n"  // a bad date: field left empty
              "HD|5|||N5OLD|C|HA|01/01/2010|01/01/2020|06/30/2015|\n"
              "HD|6|||W1AW|E|HA|01/01/1990|01/01/2000|\n"
              "HD|x|||W9X|A|HA|01/01/2010|01/01/2020|\n"  // no identifier
              "HD|7|||KB7NEW|A|HA|02/01/2021|02/01/2031|\n");
    // Column 6 is the class and column 16 the previous call sign, from which a forwarding line to
    // the licence's own call is made.
    dir.write("AM.dat",
              "AM|1|||W1AW|E|D|1||||||||N1OLD|G|\n"
              "AM|7|||KB7NEW|G|D|1||||||||N5OLD|T|\n");
    // The 1976 row gives W1AW its first date, 76186: 1976 is a leap year, so July 4 is day 182 +
    // 4. A licence with no row here repeats the date from column 8 of HD.dat, as KB7NEW does with
    // 21032.
    dir.write("HS.dat", "HS|1||W1AW|07/04/1976|LIISS\nHS|1||W1AW|03/05/2019|LIREN\n");
  }

  // Runs the real program with --records in place, the test's options next and the directory of
  // the input files last. The clock year is fixed so that the result does not depend on the day
  // the test runs.
  ProgramResult import(std::vector<std::string> options) {
    std::vector<std::string> argv = {kImport, "--records", dir.file("records.txt")};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir.path());
    return run_program(argv, "", {"TORVEL_CLOCK_YEAR=2026"});
  }

  TempDir dir;
};

TEST_F(ImportFiles, ActiveLicencesWithTheirForwardingLines) {
  ProgramResult r = import({});
  ASSERT_EQ(r.status, 0) << r.err;
  // Stations come in the order of EN.dat and the forwarding lines follow them. K2CLB's refused
  // date leaves the first two date fields empty, but its good one still gives 30001. N5OLD is
  // cancelled and so no station here, which leaves its call free to forward to KB7NEW.
  EXPECT_EQ(dir.read("records.txt"),
            "W1AW,SMITH,,ANN,Q,76186,19064,29064,1 MAIN ST,SPRINGFIELD,IL,12345,E,N1OLD,\n"
            "K2CLB,RADIO CLUB INC,,,Q,,,30001,PO BOX 44,SPRINGFIELD,IL,60601,,,\n"
            "KB7NEW,NEU,,NINA,Q,21032,21032,31032,7 OAK,SPRINGFIELD,IL,60601,G,N5OLD,\n"
            "N1OLD,W1AW\n"
            "N5OLD,KB7NEW\n");
  EXPECT_EQ(r.err,
            "HD.dat:2: column 8: \"2020-01-01\" is no MM/DD/YYYY date; left empty\n"
            "HD.dat:5: unique system identifier \"x\" is not a number; skipped\n"
            "EN.dat:3: call sign \"W3ABCD\" has a shape the callbook cannot find; skipped\n"
            "EN.dat:4: 5 columns; a row needs 19; skipped\n");
  // The six licences are 3 stations, 2 not active (N5OLD and the second W1AW) and W3ABCD, which is
  // counted as a licence and as a bad row. The other two bad rows are the short EN row and the HD
  // row with identifier "x".
  EXPECT_EQ(r.out,
            "torvel-import: 3 stations and 2 forwarding lines from 6 licences (2 not active, 0 "
            "without a status row, 0 of a call sign taken twice); 3 bad rows skipped, 1 bad "
            "dates and 0 bad states or ZIP codes left empty\n");
}

TEST_F(ImportFiles, AllStatusesKeepTheBestLicenceOfACallAndSayWhatEnded) {
  ProgramResult r = import({"--all-statuses"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string records = dir.read("records.txt");
  // The active W1AW wins over the expired one; N5OLD is held again, so it
  // forwards nowhere.
  EXPECT_NE(records.find("W1AW,SMITH,,ANN,Q,76186,"), std::string::npos) << records;
  // The street of licence 6 would show that the expired W1AW had got in beside the active one or
  // in its place.
  EXPECT_EQ(records.find("9 OLD RD"), std::string::npos) << records;
  EXPECT_NE(records.find("N5OLD,OLD,,OTTO,Q,10001,10001,20001,5 ELM,SPRINGFIELD,IL,60601,,,"
                         "CANCELLED 06/30/2015\n"),
            std::string::npos)
      << records;
  EXPECT_EQ(records.find("N5OLD,KB7NEW"), std::string::npos) << records;
  // The same six licences now split into 4 stations, 1 second holder of W1AW and the refused
  // W3ABCD. N1OLD is the one forwarding line left.
  EXPECT_NE(r.out.find("4 stations and 1 forwarding lines from 6 licences (0 not active, 0 "
                       "without a status row, 1 of a call sign taken twice)"),
            std::string::npos)
      << r.out;
}

// A row with every text at its longest, a state and a ZIP code the builder
// would refuse, and the longest class, previous call and remark: the line
// still fits the builder, so one odd row cannot cost the callbook.
TEST_F(ImportFiles, OddRowsStillGiveLinesTheBuilderTakes) {
  // Builds a row of 30 columns from the few that matter. The map is taken by value because
  // columns[n] adds an empty text for each column not given.
  auto en_row = [](std::map<size_t, std::string> columns) {
    std::string row = "EN";
    for (size_t n = 2; n <= 30; ++n) row += "|" + columns[n];
    return row + "\n";
  };
  // Column texts of 90 characters must come out as 80 in upper case, the limit field_text keeps.
  const std::string longest(90, 'x'), cut(80, 'X');
  // HD.dat stays as the fixture wrote it, so identifiers 5 and 7 pick up its statuses and dates.
  // A1BC gets KB7NEW's dates, 21032 and 31032, because the join goes by identifier and does not
  // compare call signs.
  dir.write("EN.dat", en_row({{2, "5"}, {5, "N5OLD"}, {6, "L"}, {9, longest}, {10, "Q"},
                              {11, longest}, {12, longest}, {16, longest}, {17, longest},
                              {18, longest}, {19, "1234"}}) +
                          en_row({{2, "7"}, {5, "A1BC"}, {6, "L"}, {18, "Il"}, {19, "a-7 9"}}));
  dir.write("AM.dat", "AM|5|||N5OLD|Extras|D|1||||||||KB1ABC|G|\n");
  ProgramResult r = import({"--all-statuses"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The refused state and ZIP codes are left empty and the rest of the row is kept. "Il" is a good
  // state once in upper case, and the class "Extras" goes through at its full length.
  EXPECT_EQ(dir.read("records.txt"), "N5OLD," + cut + "," + cut + "," + cut +
                                         ",Q,10001,10001,20001," + cut + "," + cut +
                                         ",,,EXTRAS,KB1ABC,CANCELLED 06/30/2015\n"
                                         "A1BC,,,,,21032,21032,31032,,,IL,,,,\n"
                                         "KB1ABC,N5OLD\n");
  // (The fixture's HD.dat faults come first.)
  EXPECT_EQ(r.err.substr(r.err.find("EN.dat:")), "EN.dat:1: column 18: \"" + longest.substr(0, 80) +
                       "...\" (90 characters) is no state code of two letters; left empty\n"
                       "EN.dat:1: column 19: \"1234\" is no ZIP code of five letters or digits;"
                       " left empty\n"
                       "EN.dat:2: column 19: \"a-7 9\" is no ZIP code of five letters or digits;"
                       " left empty\n");
  // The one bad date is K2CLB's in the fixture's HD.dat, counted although EN.dat no longer has
  // that licence. The three others are column 18 of the first row and column 19 of both.
  EXPECT_NE(r.out.find("1 bad dates and 3 bad states or ZIP codes left empty"), std::string::npos)
      << r.out;
  EXPECT_EQ(builder_errors(dir.read("records.txt")), "");

  // Here --out stands without --records: the importer builds the callbook itself, and the remark
  // must reach callbkc.dat as the last field of its line.
  r = run_program({kImport, "--all-statuses", "--out", dir.file("cb"), dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(dir.read("cb/callbkc.dat").find(",CANCELLED 06/30/2015\n"), std::string::npos);
}

// An import of no station, or of under half the stations of the callbook it
// would replace, writes nothing: a licence file cut short or left empty by a
// failed download looks like that, and a scheduled update must not serve it.
TEST_F(ImportFiles, NoStationOrUnderHalfTheCallbookWritesNothing) {
  // This good import writes both outputs, and its 3 stations are what the later runs are measured
  // against.
  ASSERT_EQ(import({"--out", dir.file("cb")}).status, 0);  // 3 stations
  const std::map<std::string, std::string> good = {
      {"records.txt", dir.read("records.txt")}, {"callbkc.dat", dir.read("cb/callbkc.dat")}};
  // Both outputs are compared, since a refused import must touch neither the records text nor the
  // callbook.
  auto unchanged = [&] {
    EXPECT_EQ(dir.read("records.txt"), good.at("records.txt"));
    EXPECT_EQ(dir.read("cb/callbkc.dat"), good.at("callbkc.dat"));
  };
  const std::string en = dir.read("EN.dat"), hd = dir.read("HD.dat");
  // With HD.dat empty, five licences lack a status and W3ABCD is refused for its shape, which
  // makes six; the 2 bad rows are those of EN.dat. The last case adds two bad HD rows, one without
  // a number and one too short, hence 4.
  struct Case {
    const char* file;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"HD.dat", "", "6 licences (0 not active, 5 without a status row, 2 bad rows)"},
      {"EN.dat", "", "0 licences (0 not active, 0 without a status row, 1 bad rows)"},
      {"HD.dat", "HD|x|||W1AW|A|\nHD|1|\n",
       "6 licences (0 not active, 5 without a status row, 4 bad rows)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.says);
    // Both files are put back before one is replaced, so that a case does not inherit the damage
    // of the one before.
    dir.write("EN.dat", en);
    dir.write("HD.dat", hd);
    dir.write(c.file, c.bytes);
    ProgramResult r = import({"--out", dir.file("cb")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string("torvel-import: no station imported from ") + c.says),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; nothing written (--allow-empty writes it all the same)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    unchanged();
  }
  // Empty on purpose still replaces a callbook only when the shrink is allowed too.
  ProgramResult r = import({"--out", dir.file("cb"), "--allow-empty"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("torvel-import: this build keeps 0 stations of the 3 in " +
                       dir.file("cb") + ", under half; nothing written (--allow-shrink builds"
                       " it all the same)\n"),
            std::string::npos)
      << r.err;
  unchanged();
  r = import({"--out", dir.file("cb"), "--allow-empty", "--allow-shrink"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A callbook of no stations is still a file with its first line, not an empty file.
  EXPECT_EQ(dir.read("cb/callbkc.dat"), std::string(mkbook::kFirstLine) + "\n");

  // A callbook of 10 stations, and an import of 3 in its place.
  std::string ten;
  // The letters A to J give ten call signs, Q1AA to Q1AJ. Half of ten is 5, so the 3 stations of
  // the fixture fall under it.
  for (char c = 'A'; c < 'K'; ++c) ten += std::string("Q1A") + c + ",ROOKSBY,,ALMA,,,,,,,,,,,\n";
  dir.write("ten.txt", ten);
  dir.write("EN.dat", en);
  dir.write("HD.dat", hd);
  ASSERT_EQ(run_program({std::string(TORVEL_BIN_DIR) + "/torvel-mkbook", "--records",
                         dir.file("ten.txt"), "--out", dir.file("cb")})
                .status,
            0);
  // With the old records text gone, its absence after the refused run proves that --records was
  // held back together with --out.
  std::filesystem::remove(dir.file("records.txt"));
  const std::string ten_built = dir.read("cb/callbkc.dat");
  r = import({"--out", dir.file("cb")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("this build keeps 3 stations of the 10 in " + dir.file("cb")),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(dir.exists("records.txt"));
  EXPECT_EQ(dir.read("cb/callbkc.dat"), ten_built);
  r = import({"--out", dir.file("cb"), "--allow-shrink"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(dir.read("cb/callbkc.dat"), ten_built);
}

TEST_F(ImportFiles, RefusesACommandLineOrFilesItCannotUse) {
  // Status 64 marks a command line that cannot be used, as EX_USAGE does in sysexits.h; status 1
  // is for a run that fails on its files.
  EXPECT_EQ(run_program({kImport, dir.path()}).status, 64);  // nothing to write
  EXPECT_EQ(run_program({kImport, "--records", dir.file("r")}).status, 64);
  EXPECT_EQ(run_program({kImport, "--bogus", "--records", dir.file("r"), dir.path()}).status, 64);
  // The block sizes lie just outside the range, 0 and 10000000 for 1 to 9999999, while 70000 is
  // refused for the OLD layout alone. Options that shape the callbook are refused without --out
  // rather than ignored.
  struct Usage {
    std::vector<std::string> options;
    std::string says;
  } usages[] = {
      {{"--out", dir.file("cb"), "--block-size", "0"}, "block size 0 is outside 1 to 9999999"},
      {{"--out", dir.file("cb"), "--block-size", "10000000"},
       "block size 10000000 is outside 1 to 9999999"},
      {{"--out", dir.file("cb"), "--layout", "old", "--block-size", "70000"},
       "block size 70000 is outside 1 to 65535 for the OLD layout"},
      {{"--out", dir.file("cb"), "--block-size", "abc"}, "--block-size needs a number"},
      {{"--records", dir.file("r"), "--layout", "old"}, "--layout is for --out, which is not given"},
      {{"--records", dir.file("r"), "--block-size", "1024"},
       "--block-size is for --out, which is not given"},
      {{"--records", dir.file("r"), "--allow-shrink"},
       "--allow-shrink is for --out, which is not given"},
  };
  for (const Usage& u : usages) {
    std::vector<std::string> argv = {kImport};
    argv.insert(argv.end(), u.options.begin(), u.options.end());
    argv.push_back(dir.path());
    ProgramResult r = run_program(argv);
    EXPECT_EQ(r.status, 64) << ::testing::PrintToString(u.options) << r.err;
    EXPECT_NE(r.err.find("torvel-import: " + u.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Try 'torvel-import --help'."), std::string::npos) << r.err;
    // A refused command line must leave nothing behind, not even an empty output file or
    // directory. These checks run after each case, so the first one to write something is the one
    // named.
    EXPECT_FALSE(dir.exists("r"));
    EXPECT_FALSE(dir.exists("cb"));
  }
  EXPECT_EQ(run_program({kImport, "--help"}).status, 0);
  // The version is spelled out here, so this line has to change together with the package version.
  EXPECT_EQ(run_program({kImport, "--version"}).out, "torvel-import 0.04\n");
  // The command line is sound and the directory is missing, so the status is 1 and not 64, and the
  // records file must not have been created.
  ProgramResult r = run_program({kImport, "--records", dir.file("r"), dir.file("none")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open " + dir.file("none") + "/EN.dat"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("r"));
}

// The longest row the reader takes, without its line end.
constexpr size_t kLongestRow = 64 * 1024;

// A row of exactly `bytes` bytes: the given start, padded in a column no
// reader looks at.
std::string row_of(const std::string& start, size_t bytes) {
  std::string row = start + "||";
  return row + std::string(bytes - row.size(), 'x');
}

// Each file's rows are bounded: one over the limit fails the whole import
// with its file and line, and nothing is written. Rows at the limit, in CR LF
// lines across the reader's pieces, are taken.
TEST_F(ImportFiles, ARowOverTheLimitFailsTheImport) {
  std::string hs;
  for (int i = 0; i < 20; ++i) hs += row_of("HS|1||W1AW|07/04/1976|LIISS", kLongestRow) + "\r\n";
  dir.write("HS.dat", hs);
  ProgramResult r = import({});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(dir.read("records.txt").find("W1AW,SMITH,,ANN,Q,76186,"), std::string::npos);
  std::filesystem::remove(dir.file("records.txt"));

  struct Case {
    const char* file;
    const char* row;
    int line;  // of the long row, after the fixture's
  } cases[] = {
      {"HS.dat", "HS|1||W1AW|07/04/1976|LIISS", 21},
      {"EN.dat", "EN|8|||N8LONG|L", 8},
      {"HD.dat", "HD|8|||N8LONG|A|HA|01/01/2020|01/01/2030", 7},
      {"AM.dat", "AM|8|||N8LONG|E", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string before = dir.read(c.file);
    // A last row without its line end counts the same.
    dir.write(c.file, before + row_of(c.row, kLongestRow + 1));
    r = import({});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("torvel-import: " + dir.file(c.file) + ":" + std::to_string(c.line) +
                         ": a row of more than 65536 bytes; no licence file has one"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(dir.exists("records.txt"));
    dir.write(c.file, before);
  }
}

// A run of the importer with its address space limited, as a node's service
// limits would (0: no limit); its status (-1 when it did not exit), its peak
// resident memory and standard error.
struct LimitedRun {
  int status = -1;
  int signal = 0;
  long peak_kb = 0;
  std::string err;
};

LimitedRun run_within(rlim_t bytes, const std::vector<std::string>& argv, const TempDir& dir) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string err_path = dir.file("stderr.txt");
  pid_t pid = fork();
  if (pid == 0) {
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null = open("/dev/null", O_RDWR);
    if (err < 0 || null < 0) _exit(126);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    rlimit limit{bytes, bytes};
    if (bytes > 0 && setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  LimitedRun run;
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.peak_kb = usage.ru_maxrss;
  run.err = dir.read("stderr.txt");
  return run;
}

// A licence file of 1 GiB whose second row never ends (a damaged or foreign
// download) is refused at that row within a small address space, instead of
// being gathered whole in memory. The address sanitizer reserves more address
// space than any such limit; there the peak memory shows the same.
TEST_F(ImportFiles, AGigabyteRowIsRefusedWithinAFewMegabytes) {
#if defined(__SANITIZE_ADDRESS__)
  const rlim_t limit = 0;
#else
  const rlim_t limit = rlim_t{64} << 20;
#endif
  const std::string en = dir.file("EN.dat");
  dir.write("EN.dat", "EN|1|||W1AW|L||SMITH, ANN|Ann|Q|Smith|||||1 Main St|Springfield|il|60601|"
                      "||000||I|||\r\nEN|5|||N5OLD|L|");
  // Sparse: the row's gigabyte costs no disk.
  ASSERT_EQ(truncate(en.c_str(), off_t{1} << 30), 0);
  LimitedRun r = run_within(limit, {kImport, "--records", dir.file("records.txt"), dir.path()}, dir);
  std::filesystem::remove(en);
  EXPECT_EQ(r.status, 1) << "signal " << r.signal << "\n" << r.err;
  EXPECT_NE(r.err.find("torvel-import: " + en + ":2: a row of more than 65536 bytes"),
            std::string::npos)
      << r.err;
  EXPECT_LT(r.peak_kb, 256 * 1024);
  EXPECT_FALSE(dir.exists("records.txt"));
}

// What the tree below dir holds: each name with its kind, and a regular
// file's bytes or a link's target.
std::map<std::string, std::string> tree(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> found;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    std::string name = fs::relative(e.path(), dir).string();
    // symlink_status looks at the link itself. Following it would record the target's kind and
    // miss a link that had been replaced by a plain file.
    fs::file_type type = e.symlink_status().type();
    if (type == fs::file_type::symlink) {
      found[name] = "link to " + fs::read_symlink(e.path()).string();
    } else if (type == fs::file_type::regular) {
      found[name] = "file " + testing::read_file(e.path().string());
    } else {
      // Directories, FIFOs and the like have no bytes to compare, so the number of their kind
      // stands for them.
      found[name] = "kind " + std::to_string(static_cast<int>(type));
    }
  }
  return found;
}

// The builder's and the importer's outputs are renamed into place, which
// would put a plain file where a FIFO, a device or a link stood: only a
// regular file is replaced, anything else refused with nothing written.
TEST(ToolOutputs, ReplaceOnlyARegularFile) {
  // One command line serves two outputs, a callbook file and a white-pages file, so a fault in
  // either must hold back the files of both.
  const std::vector<std::string> mkbook = {
      std::string(TORVEL_BIN_DIR) + "/torvel-mkbook", "--records", "@/stations.txt", "--out",
      "@/cb", "--whitepages", "@/wp.txt", "--whitepages-out", "@/wp"};
  struct Output {
    const char* path;               // below the directory
    std::vector<std::string> args;  // "@" stands for the directory
  } outputs[] = {
      {"cb/callbkz.idx", mkbook},
      {"wp/MOLK_WP.DAT", mkbook},
      {"records.txt", {kImport, "--records", "@/records.txt", kSample}},
      {"cb/callbkc.dat", {kImport, "--records", "@/records.txt", "--out", "@/cb", kSample}},
  };
  // The lambdas capture nothing and so convert to this plain function pointer. They return void,
  // which ASSERT_EQ needs in the function it is used in.
  struct Standing {
    const char* kind;  // as the message names it; "" for a regular file
    void (*make)(const std::string& path);
  } standing[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"a symbolic link",
       [](const std::string& path) { std::filesystem::create_symlink("../target.txt", path); }},
      {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); }},
      {"", [](const std::string& path) { std::ofstream(path) << "the file before"; }},
  };
  for (const Output& o : outputs) {
    for (const Standing& st : standing) {
      SCOPED_TRACE(std::string(o.path) + " " + st.kind);
      TempDir dir;
      // The inputs and the older files go in before st.make, which can only put something at cb/
      // or wp/ once those directories exist.
      dir.write("stations.txt", "Q1ABC,ROOKSBY,,ALMA,,,,,,,,,,,\n");
      dir.write("wp.txt", "Q1ABC CW\n");
      dir.write("target.txt", "the target before");
      dir.write("cb/callbkn.dat", "the callbook before");
      dir.write("wp/MOLK_WP.NDX", "the white pages before");
      st.make(dir.file(o.path));
      std::vector<std::string> argv;
      for (const std::string& a : o.args) {
        // "@/cb" becomes the path of this round's directory followed by "/cb"; arguments without
        // the "@" are passed as they are.
        argv.push_back(a[0] == '@' ? dir.path() + a.substr(1) : a);
      }
      const std::map<std::string, std::string> before = tree(dir.path());

      // Opening a FIFO for writing waits until somebody reads it, so a tool that opened the output
      // instead of checking its kind would hang. The limit of 30 seconds turns that into a
      // failure.
      ProgramResult r = testing::run_program_for(30, argv);
      ASSERT_FALSE(r.timed_out);
      // The empty kind is the regular file, the one case where the run must succeed and the old
      // bytes must be gone.
      if (*st.kind == '\0') {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(dir.read(o.path), "the file before");
        continue;
      }
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("will not replace " + dir.file(o.path) + ": it is " + st.kind),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
      // The whole tree is compared, which also catches temporary files left over and other outputs
      // already renamed into place.
      EXPECT_EQ(tree(dir.path()), before);
    }
  }
}

// A callbook directory that is a switched link leads to the build users
// read: --out through it would change that build file by file.
TEST(ToolOutputs, ImportOutThroughALinkIsRefused) {
  // A path that ends in a slash is resolved through the link, so a check made on "callbook/" as
  // given would see a directory. All three spellings must be refused.
  for (const std::string out : {"callbook", "callbook/", "callbook//"}) {
    SCOPED_TRACE(out);
    TempDir dir;
    dir.write("callbook.1/callbkn.dat", "the build users see");
    std::filesystem::create_symlink("callbook.1", dir.file("callbook"));
    const std::map<std::string, std::string> before = tree(dir.path());
    ProgramResult r = run_program(
        {kImport, "--records", dir.file("records.txt"), "--out", dir.file(out), kSample});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("torvel-import: will not build into " + dir.file(out) +
                         ": it is a symbolic link"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("write --records FILE and build it with torvel-mkbook --switch"),
              std::string::npos)
        << r.err;
    // The link, the build behind it and the absence of records.txt are all covered here: the
    // refusal comes before the records text is written too.
    EXPECT_EQ(tree(dir.path()), before);
  }
}

// The committed sample, imported, built by torvel-mkbook and asked as a user
// asks: a forwarded call sign, a name, a city and a ZIP code.
class ImportedSample : public testing::Installation {};

TEST_F(ImportedSample, AnswersTheNamedLicences) {
  ProgramResult r = run_program({kImport, "--records", dir.file("uls.txt"), kSample});
  ASSERT_EQ(r.status, 0) << r.err;
  // The sample must import without a single message, so a row added to it with a bad date or state
  // fails here.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(builder_errors(dir.read("uls.txt")), "");
  build_callbook(dir.read("uls.txt"), "K6TEN ON 2 M SIMPLEX\n");

  // Each entry is one line the user sends: "c" asks for a call sign, "n" for a last and then a
  // first name, "s" for a state and then a city, "z" for a ZIP code.
  const std::vector<std::string> lines[] = {
      {"c"}, {"kf6qzn"}, {"n"}, {"jackson"}, {"linda"}, {"d"},
      {"s"}, {"fl"},     {"springfield"},    {"z"},     {"91321"},
  };
  // The dialogue opens with sequence 0 and no words, and the lines that follow count up from 1.
  // The program is run anew for each step, so the output is gathered in out and searched at the
  // end.
  std::string out = step("Q1ABC-7", "0").out;
  int sequence = 1;
  for (const std::vector<std::string>& words : lines) {
    ProgramResult s = step("Q1ABC-7", std::to_string(sequence++), "0", words,
                           {"TORVEL_CLOCK_YEAR=2026"});
    EXPECT_EQ(s.status, 1) << s.out;
    out += s.out;
  }
  for (const char* answer : {
           // the forwarded call, its record and white-pages line
           "<31>\n\nK6TEN    G\nRICHARD U JACKSON \n5669 MAIN ST\nBROOKSIDE, FL 91054\n"
           "[13] [5] 23, 2000\n",
           "[16] KF6QZN\n[17] \n[18] ON 2 M SIMPLEX\n",
           // the name, the city and the ZIP code
           "\nAE4JLZ   E\nLINDA D JACKSON \n5565 MAIN ST\nFAIRVIEW, FL 91321\n",
           "\nA5KV     T   DAVID Z JACKSON \n",
           "\nWD2E     E   MICHAEL N TAYLOR \nAE4JLZ   E   LINDA D JACKSON \n",
       }) {
    EXPECT_NE(out.find(answer), std::string::npos) << answer << "\nin:\n" << out;
  }
}

}  // namespace
}  // namespace torvel
