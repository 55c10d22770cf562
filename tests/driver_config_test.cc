// The run's endings for an installation it cannot read: before the catalogue
// is open the user is told only that the callbook is not available; after it,
// the catalogue's failure end. The sysop's log names the file and line.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "driver/config.h"
#include "install/host_config.h"
#include "run/fatal.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

class RunConfigTest : public testing::RunFixture {
 protected:
  void program_config(const std::string& text) {
    dir.write("torvel.CFG", text);
    ctx.paths.set(RunPaths::kConfigPath, dir.file("torvel.CFG").c_str());
  }
};

TEST_F(RunConfigTest, ALanguageListThatRefusesEndsTheRun) {
  const std::string values = "h\nd\nc\nx\n9\n";
  struct Case {
    const char* what;
    std::string text;  // "": no configuration to read on in
    int status;        // -1: the run goes on
    std::string path;  // the catalogue chosen
  } cases[] = {
      {"a list", values + "e.txt ; English\ng.txt\n", -1, "g.txt"},
      {"a list without language 1", values + "e.txt\n", -1, "e.txt"},
      {"language 1 too long", values + "e.txt\n" + std::string(kPathField, 'p') + "\n", 0, ""},
      {"no configuration", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramConfigFile config;
    if (!c.text.empty()) {
      program_config(c.text);
      ASSERT_TRUE(read_program_values(config, ctx).read());
    }
    char path[kPathField] = "";
    EXPECT_EQ(status_of([&] { choose_run_catalogue(config, 1, path, sizeof path); }), c.status);
    EXPECT_EQ(take_output(), c.status == -1 ? "" : kNotAvailableText);
    EXPECT_EQ(path, c.path);
  }
}

TEST_F(RunConfigTest, AHostConfigurationThatFailsIsToldWithTheFailureEnd) {
  for (const std::string& text : {std::string(), "1\n#" + std::string(5000, 'x') + "\n"}) {
    ctx.paths.set(RunPaths::kHostConfigPath, dir.file("HOST.CFG").c_str());
    if (!text.empty()) dir.write("HOST.CFG", text);
    const ConfigRead read = read_host_config(ctx);
    ASSERT_FALSE(read.read());
    EXPECT_EQ(status_of([&] { report_host_config(read); }), 0);
    EXPECT_EQ(take_output(), "<27>\n");
  }
}

}  // namespace
}  // namespace torvel
