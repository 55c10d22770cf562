#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "install/config_place.h"
#include "install/host_config.h"
#include "install/installation.h"
#include "install/program_config.h"
#include "run/text_lines.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

class ConfigTest : public testing::RunFixture {
 protected:
  void program_config(const std::string& text) {
    dir.write("torvel.CFG", text);
    ctx.paths.set(RunPaths::kConfigPath, dir.file("torvel.CFG").c_str());
    config_.reset();
  }
  // The configuration read as a run reads it, and the language list read on
  // in the same file.
  ConfigRead read_values() {
    config_ = std::make_unique<ProgramConfigFile>();
    return read_program_values(*config_, ctx);
  }
  CatalogueChoice::Result choose(int language, char* path, size_t size) {
    if (!config_ || !config_->file.is_open()) (void)read_values();
    return choose_catalogue(*config_, language, path, size).result;
  }
  void host_config(const std::string& text) {
    dir.write("HOST.CFG", text);
    ctx.paths.set(RunPaths::kHostConfigPath, dir.file("HOST.CFG").c_str());
  }

  std::unique_ptr<ProgramConfigFile> config_;
};

TEST(ConfigName, ExtensionOfTheFileNameBecomesCfg) {
  struct Case {
    const char* program;
    const char* config;
    const char* bare;  // looked for along the search path
  } cases[] = {
      {"D:\\BBS\\TORVEL.EXE", "D:\\BBS\\TORVEL.CFG", "TORVEL.CFG"},
      {"D:\\V1.2\\TORVEL.EXE", "D:\\V1.2\\TORVEL.CFG", "TORVEL.CFG"},
      {"/opt/v1.2/torvel", "/opt/v1.2/torvel.CFG", "torvel.CFG"},
      {"/opt/torvel.x.y", "/opt/torvel.CFG", "torvel.CFG"},
      {"torvel.tar.gz", "torvel.CFG", "torvel.CFG"},
      {"C:TORVEL", "C:TORVEL.CFG", "TORVEL.CFG"},
      {"/opt/bin/", "/opt/bin/.CFG", ".CFG"},
  };
  for (const Case& c : cases) {
    char out[kPathField];
    config_name_for(c.program, out, sizeof out);
    EXPECT_STREQ(out, c.config) << c.program;
    bare_config_name_for(c.program, out, sizeof out);
    EXPECT_STREQ(out, c.bare) << c.program;
  }
}

// A program path whose configuration name would not fit gives no name at all,
// never a cut one (at 1023 characters the cut name was the program's own path).
TEST(ConfigName, TooLongForItsFieldGivesNoName) {
  for (size_t length : {kPathField - 5, kPathField - 4, kPathField - 1, kPathField, kPathField + 10}) {
    const std::string program = "/" + std::string(length - 1, 'p');
    char out[kPathField] = "x";
    config_name_for(program.c_str(), out, sizeof out);
    if (length + 4 < kPathField) {
      EXPECT_EQ(std::string(out), program + ".CFG") << length;
    } else {
      EXPECT_STREQ(out, "") << length;
    }
  }
}

// The search for the configuration, from the program file: beside it under
// any case of its name up to the first ".", else the bare name in the
// current directory, then along PATH.
TEST(ConfigPlace, BesideTheProgramThenAlongTheSearchPath) {
  const std::string kValues = "/h/HOST.CFG\n/dlg/\n/cb/\nOLD\n16\n";
  struct Case {
    const char* what;
    const char* program;  // below the directory; D: is the directory
    std::vector<std::string> files;  // configurations, each with good values
    ConfigPlace place;
    const char* config_path;  // below the directory ("" for none: the bare name)
    std::string refused = "";  // a configuration that refuses its line 2
  } cases[] = {
      {"beside", "bin/torvel", {"bin/torvel.CFG", "p/torvel.CFG"}, ConfigPlace::kBesideProgram,
       "bin/torvel.CFG"},
      {"beside, in capitals", "bin/torvel", {"bin/TORVEL.CFG"}, ConfigPlace::kBesideProgram,
       "bin/torvel.CFG"},
      {"beside, from the first dot", "bin/torvel.x.y", {"bin/Torvel.cfg"},
       ConfigPlace::kBesideProgram, "bin/torvel.CFG"},
      {"a DOS drive path", "D:\\BIN\\TORVEL.EXE", {"bin/torvel.cfg"},
       ConfigPlace::kBesideProgram, "D:\\BIN\\TORVEL.CFG"},
      {"in the current directory", "bin/torvel", {"cwd/TORVEL.CFG", "p/torvel.CFG"},
       ConfigPlace::kCurrentDirectory, "cwd/TORVEL.CFG"},
      {"along PATH only", "bin/torvel.x.y", {"p/TORVEL.CFG"}, ConfigPlace::kSearchPath,
       "p/TORVEL.CFG"},
      {"nowhere", "bin/torvel", {"bin/other.CFG"}, ConfigPlace::kNotFound, ""},
      {"beside, refusing a line: not looked past", "bin/torvel", {"p/torvel.CFG"},
       ConfigPlace::kBesideProgram, "bin/torvel.CFG", "bin/torvel.CFG"},
  };
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  const std::filesystem::path old_cwd = std::filesystem::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    for (const std::string& file : c.files) dir.write(file, kValues);
    if (!c.refused.empty()) dir.write(c.refused, "/h/\n" + std::string(kPathField, 'p') + "\n");
    std::filesystem::create_directories(dir.file("cwd"));
    std::filesystem::current_path(dir.file("cwd"));
    setenv("PATH", (dir.file("none") + ":" + dir.file("p")).c_str(), 1);
    setenv("TORVEL_DRIVE_D", dir.path().c_str(), 1);
    const std::string program =
        std::string(c.program).rfind("D:", 0) == 0 ? c.program : dir.file(c.program);
    RunContext run;
    ProgramConfigFile config;
    const ConfigFound found = find_program_config(program.c_str(), run, config);
    std::filesystem::current_path(old_cwd);
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("TORVEL_DRIVE_D");

    EXPECT_EQ(found.place, c.place);
    std::string expected = c.config_path;
    if (expected.empty()) {
      expected = "torvel.CFG";
    } else if (c.place == ConfigPlace::kCurrentDirectory) {
      expected = expected.substr(4);  // as the search names it, relative
    } else if (expected.rfind("D:", 0) != 0) {
      expected = dir.file(expected);
    }
    EXPECT_EQ(run.config_path(), expected);
    if (!c.refused.empty()) {
      EXPECT_EQ(found.values.result, ConfigRead::Result::kLineTooLong);
      EXPECT_EQ(found.values.line, 2);
    } else if (c.place == ConfigPlace::kNotFound) {
      EXPECT_EQ(found.values.result, ConfigRead::Result::kCannotOpen);
    } else {
      ASSERT_TRUE(found.values.read());
      EXPECT_STREQ(run.callbook_dir(), "/cb/");
      EXPECT_EQ(run.list_limit, 16);
    }
  }
}

TEST(ConfigCleaning, ValueLines) {
  struct Case {
    const char* raw;
    const char* clean;
  } cases[] = {
      {"D:\\HOST\\HOST.CFG   ; host file\n", "D:\\HOST\\HOST.CFG"},
      {"   D:\\DLG\\\n", "   D:\\DLG\\"},
      {"\t\r\x14x\n", "x"},
      {"\x15y", "\x15y"},
      {"\xff\x80z#c", "z"},
      {"p\xbb\xa3\x8aq;r", "p\xbb\xa3\x8aq"},  // ";", "#" and LF with the high bit end nothing
      {"a\t  \n", "a\t"},
      {"  ; comment\n", ""},
      {"\x01\x80;x\n", ""},
      {"   \n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    char line[100];
    copy_text(line, c.raw);
    EXPECT_EQ(cleans_to_nothing(line), c.clean[0] == '\0') << c.raw;
    clean_value_line(line);
    EXPECT_STREQ(line, c.clean) << c.raw;
  }
}

TEST_F(ConfigTest, ValuesSkipCommentsAndEmptyLines) {
  program_config(
      "  ; comment\n\n#x\nD:\\HOST\\HOST.CFG   ; host file\n   D:\\DLG\\\n/cb/\nOld\n16\nlang0\n");
  ASSERT_TRUE(read_values().read());
  EXPECT_STREQ(ctx.host_config_path(), "D:\\HOST\\HOST.CFG");
  EXPECT_STREQ(ctx.dialogue_dir(), "   D:\\DLG\\");
  EXPECT_STREQ(ctx.callbook_dir(), "/cb/");
  EXPECT_EQ(ctx.old_layout, 1);
  EXPECT_EQ(ctx.list_limit, 16);
}

TEST_F(ConfigTest, LayoutKeywordAndListLimit) {
  struct Case {
    const char* layout;
    const char* limit;
    int16_t old_layout;
    int16_t list_limit;
  } cases[] = {
      {"old", "1", 1, 1},       {"OLD", "  +7x", 1, 7}, {"OLD2", "-3", 0, -3},
      {"current", "abc", 0, 0}, {"OLD", "65537", 1, 1},
  };
  for (const Case& c : cases) {
    program_config(std::string("h\nd\nc\n") + c.layout + "\n" + c.limit + "\n");
    ASSERT_TRUE(read_values().read());
    EXPECT_EQ(ctx.old_layout, c.old_layout) << c.layout;
    EXPECT_EQ(ctx.list_limit, c.list_limit) << c.limit;
  }
  program_config("only\n");
  ASSERT_TRUE(read_values().read());
  EXPECT_EQ(ctx.old_layout, 0);
  EXPECT_EQ(ctx.list_limit, 0);
}

// Comments and values of any length up to the longest line are read whole:
// a comment's tail never becomes a value, and the lines the values skip are
// the lines the language list skips.
TEST_F(ConfigTest, ProgramConfigurationLinesAreReadWhole) {
  const std::string values = "/h/HOST.CFG\n/dlg/\n/cb/\nOLD\n16\n";
  const std::string languages = "ENGLISH.TXT\nGERMAN.TXT ; German\nTERSE.TXT\n";
  struct Case {
    const char* what;
    std::string text;
    std::string host_config_path = "/h/HOST.CFG";
  } cases[] = {
      {"a comment of 102 characters first", "; " + std::string(100, 'c') + "\n" + values + languages},
      {"a tab and a comment before the list", values + "\t; languages\n" + languages},
      {"a tab and blanks before the list", values + "\t  \n" + languages},
      {"a comment of 4000 characters behind a value",
       std::string("/h/HOST.CFG ;") + std::string(4000, 'x') + "\n" + values.substr(12) + languages},
      {"a path of 900 characters", std::string(900, 'p') + "\n" + values.substr(12) + languages,
       std::string(900, 'p')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    program_config(c.text);
    ASSERT_TRUE(read_values().read());
    EXPECT_EQ(ctx.host_config_path(), c.host_config_path);
    EXPECT_STREQ(ctx.dialogue_dir(), "/dlg/");
    EXPECT_STREQ(ctx.callbook_dir(), "/cb/");
    EXPECT_EQ(ctx.old_layout, 1);
    EXPECT_EQ(ctx.list_limit, 16);
    const char* expected[] = {"ENGLISH.TXT", "GERMAN.TXT", "TERSE.TXT", "ENGLISH.TXT"};
    for (int language = 0; language < 4; ++language) {
      char path[kPathField];
      EXPECT_EQ(choose(language, path, sizeof path),
                language < 3 ? CatalogueChoice::Result::kOwnLanguage : CatalogueChoice::Result::kFallback);
      EXPECT_STREQ(path, expected[language]) << language;
    }
  }
}

TEST_F(ConfigTest, CatalogueChoiceByLanguageNumber) {
  constexpr CatalogueChoice::Result kOwn = CatalogueChoice::Result::kOwnLanguage;
  constexpr CatalogueChoice::Result kFallback = CatalogueChoice::Result::kFallback;
  program_config(
      "h\n\x01 d\nc\nx\n10\n   ENGLISH.TXT  ; English\n#\n  ; x\n\nGERMAN.TXT\n\t FRENCH.TXT\n");
  struct Case {
    int language;
    CatalogueChoice::Result result;
    const char* path;
  } cases[] = {
      {0, kOwn, "ENGLISH.TXT"},  {1, kOwn, "GERMAN.TXT"},        {2, kOwn, " FRENCH.TXT"},
      {3, kFallback, "ENGLISH.TXT"}, {-56, kFallback, "ENGLISH.TXT"},
  };
  for (const Case& c : cases) {
    char path[kPathField];
    EXPECT_EQ(choose(c.language, path, sizeof path), c.result) << c.language;
    EXPECT_STREQ(path, c.path) << c.language;
  }
  program_config("h\nd\nc\n");
  char path[kPathField] = "stale";
  EXPECT_EQ(choose(0, path, sizeof path), kFallback);
  EXPECT_STREQ(path, "");
  ctx.paths.set(RunPaths::kConfigPath, dir.file("gone.CFG").c_str());
  config_.reset();  // no configuration to read the list on in
  copy_text(path, "stale");
  EXPECT_EQ(choose(0, path, sizeof path), CatalogueChoice::Result::kCannotRead);
  EXPECT_STREQ(path, "stale");
}

TEST_F(ConfigTest, HostConfigCountsEveryLineButHashComments) {
  const std::string rest = "\n\n\nline4 text ; note\nD:\\BBS\\ ; user files\n6\n#skip\n7\n8\n9\n10\n"
                           "eleven#x\ntwelve\n13\n";
  struct Case {
    const char* what;
    std::string first;
  } cases[] = {
      {"a short comment", "# comment\n"},
      {"a comment of 300 characters", "#" + std::string(299, 'c') + "\n"},
      {"a comment of 300 characters with ; at 255", "#" + std::string(253, 'c') + ";" +
                                                        std::string(45, 'c') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_config(c.first + rest);
    ASSERT_TRUE(read_host_config(ctx).read());
    EXPECT_STREQ(ctx.station_name, "line4 text ");
    EXPECT_STREQ(ctx.host_dir(), "D:\\BBS\\ ");
    EXPECT_STREQ(ctx.node_name, "eleven");
    EXPECT_STREQ(ctx.node_location, "twelve");
  }

  // A quoted text longer than its field is cut there: it names no file.
  host_config("1\n2\n3\n" + std::string(300, 'L') + "\n5\n");
  ASSERT_TRUE(read_host_config(ctx).read());
  EXPECT_EQ(std::string(ctx.station_name), std::string(80, 'L'));
  EXPECT_STREQ(ctx.host_dir(), "5");
}

// A line too long is no setting, nor is any piece of it; that holds in a
// configuration read from one buffer and in one too big for it, read by lines.
TEST_F(ConfigTest, NoPieceOfALineTooLongIsASetting) {
  // Its second piece, read as a line, would be a setting of its own.
  const std::string long_line = ";" + std::string(kLongestTextLine, 'x') + ";line-limit=7\n";
  const std::string values = "h\nd\nc\nx\n9\n";
  std::string padding;
  while (padding.size() <= platform::kBufferSize) padding += ";" + std::string(999, 'c') + "\n";
  for (const std::string& after : {std::string(), padding}) {
    SCOPED_TRACE(after.empty() ? "one buffer" : "by lines");
    program_config(values + long_line + ";line-limit=60\n" + after);
    ASSERT_TRUE(read_values().read());
    read_program_settings(*config_, ctx);
    EXPECT_EQ(ctx.sequence_limit, 60);
  }
}

// A line too long, or a path value longer than its field, is refused with the
// physical line named, in silence: the program and the tools word it.
TEST_F(ConfigTest, OverlongLinesAndValuesAreRefused) {
  const std::string too_long(kLongestTextLine + 1, 'x');
  const std::string longest(kLongestTextLine, 'x');
  const std::string long_path(kLongestPathValue + 1, 'p');
  const std::string values = "h\nd\nc\nx\n9\n";
  enum Reader { kValues, kLanguages, kHost };
  struct Case {
    const char* what;
    Reader reader;
    std::string text;
    int line;  // 0: accepted
  } cases[] = {
      {"comment line of 4097", kValues, "#" + too_long.substr(1) + "\n" + values, 1},
      {"comment line of 4096", kValues, "#" + longest.substr(1) + "\n" + values, 0},
      {"last line of 4097 without its line feed", kLanguages, values + "e\n" + too_long, 7},
      {"path value too long for its field", kValues, "\n" + long_path + "\nd\n", 2},
      {"longest path value", kValues, std::string(kLongestPathValue, 'p') + "\n", 0},
      {"language path too long", kLanguages, values + "e\n\n" + long_path + "\n", 8},
      {"language 0 too long, language 1 asked", kLanguages, values + long_path + "\ne\n", 6},
      {"host comment line of 4097", kHost, "1\n#" + too_long + "\n", 2},
      {"host directory too long", kHost, "1\n2\n3\n4\n" + long_path + " ; dir\n", 5},
      {"host text of 4096", kHost, "1\n2\n3\n" + longest + "\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int line = 0;
    char path[kPathField];
    switch (c.reader) {
      case kValues:
        program_config(c.text);
        line = read_values().line;
        break;
      case kLanguages: {
        program_config(c.text);
        ASSERT_TRUE(read_values().read());
        const CatalogueChoice choice = choose_catalogue(*config_, 1, path, sizeof path);
        EXPECT_EQ(choice.result == CatalogueChoice::Result::kLineTooLong, c.line != 0);
        line = choice.line;
        break;
      }
      case kHost: {
        host_config(c.text);
        const ConfigRead read = read_host_config(ctx);
        EXPECT_EQ(read.read(), c.line == 0);
        if (!read.read()) {
          EXPECT_STREQ(ctx.station_name, "");
        }
        line = read.line;
        break;
      }
    }
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(take_output(), "");
  }
}

TEST_F(ConfigTest, HostConfigThatCannotBeOpened) {
  ctx.paths.set(RunPaths::kHostConfigPath, dir.file("none.cfg").c_str());
  EXPECT_EQ(read_host_config(ctx).result, ConfigRead::Result::kCannotOpen);
  EXPECT_EQ(take_output(), "");
}

// The dialogue file's path: the directory, then the call's file name, or
// argument 1 with "-" as "." when it has no call sign's shape, cut to a path
// field even after the longest directory a configuration may give.
TEST(DialoguePath, TheDirectoryThenTheCallsName) {
  const std::string longest_dir(kLongestPathValue, 'd');
  const std::string odd_call = "NO-SHAPE-" + std::string(60, 'x') + "-END";
  struct Case {
    std::string dir, call, expected;
  } cases[] = {
      {"/dlg/", "Q1ABC-07", "/dlg/Q1ABC.7"},
      {"/dlg/", "Q1ABC", "/dlg/Q1ABC"},
      {"/my-dlg/", "NO-SHAPE-1", "/my-dlg/NO.SHAPE.1"},
      {"", "Q1ABC-7", "Q1ABC.7"},
      {longest_dir, "Q1ABC-15", longest_dir + "Q1ABC.15"},
      {longest_dir, odd_call,
       (longest_dir + "NO.SHAPE." + std::string(60, 'x') + ".END").substr(0, kPathField - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    RunContext run;
    run.paths.set(RunPaths::kDialogueDir, c.dir.c_str());
    compose_dialogue_path(run, c.call.c_str());
    EXPECT_EQ(run.dialogue_path(), c.expected);
    EXPECT_EQ(run.paths.length(RunPaths::kDialoguePath), c.expected.size());
    EXPECT_EQ(run.dialogue_dir(), c.dir);
  }
}

}  // namespace
}  // namespace torvel
