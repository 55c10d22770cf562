// torvel-import: the licence database's values as callbook fields, the join
// of the files with its choices, and the committed sample imported, built and
// asked through the real program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/installation.h"
#include "tests/support/test_support.h"
#include "tools/import/fields.h"

namespace torvel {
namespace {

using testing::ProgramResult;
using testing::run_program;
using testing::TempDir;

const std::string kImport = std::string(TORVEL_BIN_DIR) + "/torvel-import";
const std::string kSample = std::string(TORVEL_SOURCE_DIR) + "/tools/import/uls-sample";

TEST(ImportFields, TextsBecomeWhatTheLookupsCompare) {
  struct Case {
    const char* raw;
    const char* text;
  } cases[] = {
      {"Smith", "SMITH"},
      {"  o'Neil,  jr\t", "O'NEIL JR"},
      {"M\xC3\xBCller", "M?LLER"},       // one "?" per UTF-8 character
      {"\xC3\xA9\xC3\xA8x", "??X"},
      {"a\x80z", "A?Z"},                 // a stray byte of 128 or more
      {"", ""},
      {" , ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import::field_text(c.raw), c.text) << c.raw;
  }
  EXPECT_EQ(import::field_text(std::string(90, 'x')), std::string(80, 'X'));
  EXPECT_EQ(import::zip5("12345-6789"), "12345");
  EXPECT_EQ(import::zip5("123456789"), "12345");
  EXPECT_EQ(import::zip5("0562"), "0562");
  EXPECT_EQ(import::address("12 Elm St", "99"), "12 ELM ST");
  EXPECT_EQ(import::address("", "1838"), "PO BOX 1838");
  EXPECT_EQ(import::address("", "Box 7"), "BOX 7");
  EXPECT_EQ(import::address("", ""), "");
}

TEST(ImportFields, DatesBecomeYearAndDayOfTheYear) {
  struct Case {
    const char* text;
    bool good;
    const char* yyddd;
  } cases[] = {
      {"11/17/2001", true, "01321"}, {"1/1/2000", true, "00001"},  {"12/31/2024", true, "24366"},
      {"12/31/2023", true, "23365"}, {"02/29/2000", true, "00060"}, {"", true, ""},
      {"02/29/2023", false, ""},     {"13/01/2020", false, ""},     {"2020-01-01", false, ""},
      {"01/01/20", false, ""},       {"01/01/1899", false, ""},     {"1/1/2020x", false, ""},
  };
  for (const Case& c : cases) {
    import::Date d;
    EXPECT_EQ(import::parse_date(c.text, &d), c.good) << c.text;
    EXPECT_EQ(import::yyddd(d), c.yyddd) << c.text;
  }
}

// EN, HD, AM and HS rows of a few licences, each showing one of the choices.
class ImportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    auto en = [](const std::string& id, const std::string& call, const std::string& entity,
                 const std::string& first, const std::string& last, const std::string& street,
                 const std::string& zip, const std::string& box) {
      return "EN|" + id + "|||" + call + "|L||" + entity + "|" + first + "|Q|" + last +
             "|||||" + street + "|Springfield|il|" + zip + "|" + box + "||000||I|||\r\n";
    };
    dir.write("EN.dat",
              en("1", "w1aw", "SMITH, ANN", "Ann", "Smith", "1 Main St", "123456789", "") +
                  en("2", "K2CLB", "Radio Club, Inc", "", "", "", "60601", "44") +
                  en("3", "W3ABCD", "X", "X", "X", "", "60601", "") +   // suffix of four letters
                  "EN|4|||N4SHORT\r\n" +                                // too few columns
                  en("5", "N5OLD", "Old, Otto", "Otto", "Old", "5 Elm", "60601", "") +
                  en("6", "W1AW", "SMITH, ANN", "Ann", "Smith", "9 Old Rd", "60601", "") +
                  en("7", "KB7NEW", "Neu, Nina", "Nina", "Neu", "7 Oak", "60601", ""));
    dir.write("HD.dat",
              "HD|1|||W1AW|A|HA|03/05/2019|03/05/2029|\n"
              "HD|2|||K2CLB|A|HA|2020-01-01|01/01/2030|\n"  // a bad date: field left empty
              "HD|5|||N5OLD|C|HA|01/01/2010|01/01/2020|06/30/2015|\n"
              "HD|6|||W1AW|E|HA|01/01/1990|01/01/2000|\n"
              "HD|x|||W9X|A|HA|01/01/2010|01/01/2020|\n"  // no identifier
              "HD|7|||KB7NEW|A|HA|02/01/2021|02/01/2031|\n");
    dir.write("AM.dat",
              "AM|1|||W1AW|E|D|1||||||||N1OLD|G|\n"
              "AM|7|||KB7NEW|G|D|1||||||||N5OLD|T|\n");
    dir.write("HS.dat", "HS|1||W1AW|07/04/1976|LIISS\nHS|1||W1AW|03/05/2019|LIREN\n");
  }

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
  EXPECT_EQ(r.out,
            "torvel-import: 3 stations and 2 forwarding lines from 6 licences (2 not active, 0 "
            "without a status row, 0 of a call sign taken twice); 3 bad rows skipped, 1 bad "
            "dates left empty\n");
}

TEST_F(ImportFiles, AllStatusesKeepTheBestLicenceOfACallAndSayWhatEnded) {
  ProgramResult r = import({"--all-statuses"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string records = dir.read("records.txt");
  // The active W1AW wins over the expired one; N5OLD is held again, so it
  // forwards nowhere.
  EXPECT_NE(records.find("W1AW,SMITH,,ANN,Q,76186,"), std::string::npos) << records;
  EXPECT_EQ(records.find("9 OLD RD"), std::string::npos) << records;
  EXPECT_NE(records.find("N5OLD,OLD,,OTTO,Q,10001,10001,20001,5 ELM,SPRINGFIELD,IL,60601,,,"
                         "CANCELLED 06/30/2015\n"),
            std::string::npos)
      << records;
  EXPECT_EQ(records.find("N5OLD,KB7NEW"), std::string::npos) << records;
  EXPECT_NE(r.out.find("4 stations and 1 forwarding lines from 6 licences (0 not active, 0 "
                       "without a status row, 1 of a call sign taken twice)"),
            std::string::npos)
      << r.out;
}

TEST_F(ImportFiles, RefusesACommandLineOrFilesItCannotUse) {
  EXPECT_EQ(run_program({kImport, dir.path()}).status, 64);  // nothing to write
  EXPECT_EQ(run_program({kImport, "--records", dir.file("r")}).status, 64);
  EXPECT_EQ(run_program({kImport, "--bogus", "--records", dir.file("r"), dir.path()}).status, 64);
  EXPECT_EQ(run_program({kImport, "--help"}).status, 0);
  EXPECT_EQ(run_program({kImport, "--version"}).out, "torvel-import 0.04\n");
  ProgramResult r = run_program({kImport, "--records", dir.file("r"), dir.file("none")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open " + dir.file("none") + "/EN.dat"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("r"));
}

// The committed sample, imported, built by torvel-mkbook and asked as a user
// asks: a forwarded call sign, a name, a city and a ZIP code.
class ImportedSample : public testing::Installation {};

TEST_F(ImportedSample, AnswersTheNamedLicences) {
  ProgramResult r = run_program({kImport, "--records", dir.file("uls.txt"), kSample});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  build_callbook(dir.read("uls.txt"), "K6TEN ON 2 M SIMPLEX\n");

  const std::vector<std::string> lines[] = {
      {"c"}, {"kf6qzn"}, {"n"}, {"jackson"}, {"linda"}, {"d"},
      {"s"}, {"fl"},     {"springfield"},    {"z"},     {"91321"},
  };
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
