// torvel-mkbook, the program: a build from files as the sample installation's
// build runs it, and the command lines and inputs it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run/banner.h"
#include "tests/callbook_support.h"
#include "tools/mkbook/build.h"

namespace torvel::mkbook {
namespace {

using testing::TempDir;

// The line that opens a data file and holds no record. The second test expects a callbook built
// from no records to have this line and nothing else in its data file.
const std::string kFirst(kFirstLine);

using testing::family_record;

// The program as the sample installation's build runs it.
TEST(MkbookProgram, BuildsFromFilesAndExplainsBadArguments) {
  const std::string tool = std::string(TORVEL_BIN_DIR) + "/torvel-mkbook";
  TempDir dir;
  dir.write("stations.txt",
            family_record("Q1ABC", "ROOKSBY", "ALMA") + "\n" + family_record("q1abc", "X", "Y") + "\n");
  dir.write("wp.txt", "Q1ABC CW\n");
  testing::ProgramResult r =
      testing::run_program({tool, "--records", dir.file("stations.txt"), "--out", dir.file("cb"),
                            "--layout", "old", "--block-size", "1024", "--whitepages",
                            dir.file("wp.txt"), "--whitepages-out", dir.file("wp")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "torvel-mkbook: 2 stations, 0 forwarding lines, 1 white-pages entry; 10 files"
                   " written to " + dir.file("cb") + " and " + dir.file("wp") + "\n");
  EXPECT_NE(r.err.find("stations.txt: warning: line 2: call sign"), std::string::npos) << r.err;
  for (const char* name :
       {"cb/callbkc.idx", "cb/callbkz.dat", "wp/MOLK_WP.NDX", "wp/MOLK_WP.DAT"}) {
    EXPECT_TRUE(dir.exists(name)) << name;
  }
  EXPECT_EQ(dir.read("cb/callbks.idx").size(), 22u + 42u);

  r = testing::run_program({tool, "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"--records", "--out", "--layout", "--block-size", "--entry-size-name",
                             "--whitepages-out", "--progress", "--switch", "--remove-previous",
                             "--allow-shrink", "--sample"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }

  // A bad command line is a usage error (64); input that cannot be read or
  // written fails the run (1).
  struct Case {
    std::vector<std::string> args;
    std::string error;
    int status;
  } cases[] = {
      {{}, "nothing to build", 64},
      {{"--records", "x"}, "--records and --out go together", 64},
      {{"--records", "x", "--out", "y", "--layout", "new"}, "--layout is current or old", 64},
      {{"--records", "x", "--out", "y", "--block-size", "4k"}, "needs a number, not '4k'", 64},
      {{"--records", "x", "--out", "y", "--layout=old", "--block-size=70000"},
       "block size 70000 is outside 1 to 65535", 64},
      {{"--recrods", "x"}, "unknown option '--recrods'", 64},
      {{"--records", "x", "--out"}, "--out needs a value", 64},
      {{"--progress=yes"}, "--progress takes no value", 64},
      {{"stations.txt"}, "unexpected argument 'stations.txt'", 64},
      {{"--whitepages", "x", "--whitepages-out", "y", "--switch"},
       "--switch needs --records and --out", 64},
      {{"--records", "x", "--out", "y", "--remove-previous"}, "--remove-previous goes with --switch",
       64},
      {{"--records", "x", "--out", "y", "--allow-shrink"}, "--allow-shrink goes with --switch", 64},
      {{"--whitepages", "x", "--whitepages-out", "y", "--sample"},
       "--sample needs --records and --out", 64},
      {{"--records", dir.file("missing.txt"), "--out", dir.file("cb2")}, "cannot read", 1},
      {{"--records", dir.file("stations.txt"), "--out", dir.file("wp.txt")}, "cannot create", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    r = testing::run_program(argv);
    EXPECT_EQ(r.status, c.status) << c.error;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    if (c.status == 64) {
      EXPECT_NE(r.err.find("Try 'torvel-mkbook --help'."), std::string::npos);
    }
  }
  r = testing::run_program({tool, "--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "torvel-mkbook " + std::string(kVersion) + "\n");
  EXPECT_FALSE(dir.exists("cb2"));
}

// An input the builder's account may not read is refused with the reason.
TEST(MkbookProgram, SaysWhyAnInputCannotBeRead) {
  const std::string tool = std::string(TORVEL_BIN_DIR) + "/torvel-mkbook";
  TempDir dir;
  dir.write("stations.txt", family_record("Q1ABC", "ROOKSBY", "ALMA") + "\n");
  dir.write("wp.txt", "Q1ABC CW\n");
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  for (const char* name : {"stations.txt", "wp.txt"}) ASSERT_EQ(chmod(dir.file(name).c_str(), 0), 0);
  // Root reads every file: the build runs as nobody then.
  std::vector<std::string> as = {};
  if (geteuid() == 0) as = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--records", dir.file("stations.txt"), "--out", dir.file("cb")},
       "torvel-mkbook: cannot read " + dir.file("stations.txt") + ": Permission denied\n"},
      {{"--whitepages", dir.file("wp.txt"), "--whitepages-out", dir.file("wp")},
       "torvel-mkbook: cannot read " + dir.file("wp.txt") + ": Permission denied\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = as;
    argv.push_back(tool);
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    testing::ProgramResult r = testing::run_program(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.error);
  }
}

// Inputs that are no records file: refused with status 1 before anything is
// written, in a bounded time and with a message of one line.
TEST(MkbookProgram, RefusesInputsThatAreNoRecordsFile) {
  const std::string tool = std::string(TORVEL_BIN_DIR) + "/torvel-mkbook";
  TempDir dir;
  // Stands for an earlier build; every refused case must leave these bytes as they are.
  dir.write("cb/callbkc.dat", "the callbook before");
  dir.write("empty.txt", "");
  // Three blank lines, the second ending in CR LF, so a lone carriage return must not count as a
  // record.
  dir.write("blank.txt", "\n\r\n\n");
  dir.write("refused.txt", "1ABC,ROOKSBY\n");
  dir.write("good.txt", family_record("Q1ABC", "ROOKSBY", "ALMA") + "\n");
  dir.write("directory/x", "");
  // Nothing ever writes to this FIFO, so a plain open for reading would block. The program has to
  // look at the file type first.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // found in standard error
  } cases[] = {
      {{"--records", dir.file("directory")}, 1, "cannot read " + dir.file("directory") +
                                                    ": it is a directory\n"},
      {{"--records", dir.file("fifo")}, 1, "cannot read " + dir.file("fifo") +
                                               ": not a regular file\n"},
      {{"--records", dir.file("good.txt"), "--whitepages", dir.file("directory"),
        "--whitepages-out", dir.file("wp")},
       1, "cannot read " + dir.file("directory") + ": it is a directory\n"},
      {{"--records", dir.file("empty.txt")}, 1, "holds no records; nothing written"},
      {{"--records", dir.file("blank.txt")}, 1, "holds no records; nothing written"},
      {{"--records", dir.file("refused.txt")}, 1, "line 1: \"1ABC\" is not a call sign"},
      {{"--records", dir.file("empty.txt"), "--allow-empty"}, 0, ""},
  };
  // The cases share one output directory, and the last one succeeds and replaces the old
  // callbkc.dat. A refused case added after it would fail the comparison with the old bytes.
  for (const Case& c : cases) {
    std::vector<std::string> argv = {tool, "--out", dir.file("cb")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    testing::ProgramResult r = testing::run_program_for(30, argv);
    // Needs at least two arguments in each case; the second is the records path.
    SCOPED_TRACE(c.args[1]);
    // Checked first, so that a hang is reported as such and not as a wrong status.
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // The messages quote paths in the temporary directory, so a very long path there uses up part
    // of this bound.
    EXPECT_LT(r.err.size(), 300u) << r.err;
    if (c.status != 0) {
      EXPECT_EQ(dir.read("cb/callbkc.dat"), "the callbook before");
      // Only the case with good records and a directory as white pages asks for wp. Its bad second
      // input must stop both outputs, so both inputs are read before either is written.
      EXPECT_FALSE(dir.exists("wp"));
    }
  }
  EXPECT_EQ(dir.read("cb/callbkc.dat"), kFirst + "\n");  // built empty when asked
}

}  // namespace
}  // namespace torvel::mkbook
