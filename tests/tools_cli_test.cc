// The command lines of the tools a sysop runs: one style for help, version and
// a bad option in every one of them.
#include <gtest/gtest.h>

#include <string>

#include "run/banner.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

using testing::ProgramResult;
using testing::run_program;

TEST(ToolCommandLines, HelpVersionAndUsageErrorsAlike) {
  for (const char* tool : {"torvel-host", "torvel-mkbook", "torvel-mkusers", "torvel-import",
                           "torvel-check"}) {
    SCOPED_TRACE(tool);
    const std::string name = tool;
    const std::string path = std::string(TORVEL_BIN_DIR) + "/" + name;

    ProgramResult r = run_program({path, "--help"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 looks at the start only, so this tests that the output begins with the
    // usage line.
    EXPECT_EQ(r.out.rfind("Usage: " + name + " ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--help, --version"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");

    r = run_program({path, "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, name + " " + kVersion + "\n");

    // An unknown long option and an unknown short one must give the same answer.
    for (const char* bad : {"--no-such-option", "-Y"}) {
      r = run_program({path, bad});
      // 64 is EX_USAGE of sysexits.h.
      EXPECT_EQ(r.status, 64) << bad;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind(name + ": unknown option '" + bad + "'\n", 0), 0u) << r.err;
      const std::string try_help = "Try '" + name + " --help'.\n";
      // Without this stop the subtraction below would wrap round for a shorter text and substr
      // would throw. The first and last lines are pinned; what stands between them is left to the
      // tool.
      ASSERT_GE(r.err.size(), try_help.size());
      EXPECT_EQ(r.err.substr(r.err.size() - try_help.size()), try_help) << r.err;
    }
  }
}

}  // namespace
}  // namespace torvel
