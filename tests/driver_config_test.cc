/*
 * Checks how the configuration name is derived from the program path, and how the program and host
 * configurations are read. The program configuration holds five values in fixed order (host
 * configuration, dialogue directory, callbook directory, layout keyword, list limit) and then the
 * list of language catalogues, read on from the same open file. The host configuration is
 * addressed by line number instead, so empty lines count there. Tests write a file, point ctx at
 * it, read it and compare the fields of ctx, the exit status and the output.
 */
#include <gtest/gtest.h>

#include <memory>

#include <string>

#include "base/fatal.h"
#include "driver/config.h"
#include "base/text.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

class ConfigTest : public testing::RunFixture {
 protected:
  // Dropping config_ makes the next read open the new file; otherwise choose could go on in the
  // one opened for an earlier text.
  void program_config(const std::string& text) {
    dir.write("torvel.CFG", text);
    copy_text(ctx.config_path, dir.file("torvel.CFG").c_str());
    config_.reset();
  }
  // The configuration read as a run reads it, and the language list read on
  // in the same file.
  bool read_values() {
    // A new object for each read starts at the top of the file. It is kept in config_ because the
    // language list begins where the values end.
    config_ = std::make_unique<ProgramConfigFile>();
    return read_program_values(*config_);
  }
  CatalogueChoice choose(int language, char* path, size_t size) {
    // Reads the values first when no file is open, since the list can be found only by reading
    // past them. After read_values the open file is used as it stands.
    if (!config_ || !config_->file.is_open()) (void)read_values();
    return choose_catalogue(*config_, language, path, size);
  }
  void host_config(const std::string& text) {
    dir.write("HOST.CFG", text);
    copy_text(ctx.host_config_path, dir.file("HOST.CFG").c_str());
  }

  std::unique_ptr<ProgramConfigFile> config_;
};

// Only dots after the last separator count, so V1.2 in a directory stays. The name is cut at its
// first dot, as torvel.tar.gz shows, and both kinds of slash and the drive colon are covered.
TEST(ConfigName, ExtensionOfTheFileNameBecomesCfg) {
  struct Case {
    const char* program;
    const char* config;
  } cases[] = {
      {"D:\\BBS\\TORVEL.EXE", "D:\\BBS\\TORVEL.CFG"},
      {"D:\\V1.2\\TORVEL.EXE", "D:\\V1.2\\TORVEL.CFG"},
      {"/opt/v1.2/torvel", "/opt/v1.2/torvel.CFG"},
      {"torvel.tar.gz", "torvel.CFG"},
      {"C:TORVEL", "C:TORVEL.CFG"},
  };
  for (const Case& c : cases) {
    char out[kPathField];
    config_name_for(c.program, out, sizeof out);
    EXPECT_STREQ(out, c.config) << c.program;
  }
}

// A program path whose configuration name would not fit gives no name at all,
// never a cut one (at 1023 characters the cut name was the program's own path).
TEST(ConfigName, TooLongForItsFieldGivesNoName) {
  // The first length is the longest that fits: kPathField - 5 characters, 4 for ".CFG" and 1 for
  // the closing NUL fill the field exactly. One character more must give the empty string.
  for (size_t length : {kPathField - 5, kPathField - 4, kPathField - 1, kPathField, kPathField + 10}) {
    const std::string program = "/" + std::string(length - 1, 'p');
    // Filled beforehand, so that an empty result shows the field was cleared and not just left
    // alone.
    char out[kPathField] = "x";
    config_name_for(program.c_str(), out, sizeof out);
    if (length + 4 < kPathField) {
      EXPECT_EQ(std::string(out), program + ".CFG") << length;
    } else {
      EXPECT_STREQ(out, "") << length;
    }
  }
}

// Leading control bytes up to 0x14 and leading bytes with the high bit are dropped, but 0x15 and
// blanks are kept. At the end only blanks go: "a", tab, two blanks becomes "a" and the tab.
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
    // Asked before the cleaning, which changes the line in place; both must agree on which lines
    // are empty.
    EXPECT_EQ(cleans_to_nothing(line), c.clean[0] == '\0') << c.raw;
    clean_value_line(line);
    EXPECT_STREQ(line, c.clean) << c.raw;
  }
}

TEST_F(ConfigTest, ValuesSkipCommentsAndEmptyLines) {
  program_config(
      "  ; comment\n\n#x\nD:\\HOST\\HOST.CFG   ; host file\n   D:\\DLG\\\n/cb/\nOld\n16\nlang0\n");
  ASSERT_TRUE(read_values());
  EXPECT_STREQ(ctx.host_config_path, "D:\\HOST\\HOST.CFG");
  EXPECT_STREQ(ctx.dialogue_dir, "   D:\\DLG\\");
  EXPECT_STREQ(ctx.callbook_dir, "/cb/");
  EXPECT_EQ(ctx.old_layout, 1);
  EXPECT_EQ(ctx.list_limit, 16);
}

// The keyword is compared whole and without regard to case, so OLD2 is not the old layout. The
// limit takes the leading number and ignores what follows, gives 0 for no number, and is kept in
// 16 bits: 65537 - 65536 = 1.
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
    ASSERT_TRUE(read_values());
    EXPECT_EQ(ctx.old_layout, c.old_layout) << c.layout;
    EXPECT_EQ(ctx.list_limit, c.list_limit) << c.limit;
  }
  // The last case above left both fields at 1, so the zeros show that values missing from a short
  // file are reset.
  program_config("only\n");
  ASSERT_TRUE(read_values());
  EXPECT_EQ(ctx.old_layout, 0);
  EXPECT_EQ(ctx.list_limit, 0);
}

// Comments and values of any length up to the longest line are read whole:
// a comment's tail never becomes a value, and the lines the values skip are
// the lines the language list skips.
TEST_F(ConfigTest, ProgramConfigurationLinesAreReadWhole) {
  // The first value and its line feed take 12 characters, so values.substr(12) below is the other
  // four values, ready to follow a different first line.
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
    ASSERT_TRUE(read_values());
    EXPECT_EQ(ctx.host_config_path, c.host_config_path);
    EXPECT_STREQ(ctx.dialogue_dir, "/dlg/");
    EXPECT_STREQ(ctx.callbook_dir, "/cb/");
    EXPECT_EQ(ctx.old_layout, 1);
    EXPECT_EQ(ctx.list_limit, 16);
    // The list has three entries; language 3 lies past its end and falls back to the first.
    const char* expected[] = {"ENGLISH.TXT", "GERMAN.TXT", "TERSE.TXT", "ENGLISH.TXT"};
    for (int language = 0; language < 4; ++language) {
      char path[kPathField];
      EXPECT_EQ(choose(language, path, sizeof path),
                language < 3 ? CatalogueChoice::kOwnLanguage : CatalogueChoice::kFallback);
      EXPECT_STREQ(path, expected[language]) << language;
    }
  }
}

// Numbers count entries, not lines: comments and empty lines between ENGLISH and GERMAN take no
// number. Blanks at the start of an entry are skipped, but one behind a tab stays, as in "
// FRENCH.TXT". A negative number, such as -56 from a language byte of 200, falls back like one too
// large.
TEST_F(ConfigTest, CatalogueChoiceByLanguageNumber) {
  constexpr CatalogueChoice kOwn = CatalogueChoice::kOwnLanguage;
  constexpr CatalogueChoice kFallback = CatalogueChoice::kFallback;
  program_config(
      "h\n\x01 d\nc\nx\n10\n   ENGLISH.TXT  ; English\n#\n  ; x\n\nGERMAN.TXT\n\t FRENCH.TXT\n");
  struct Case {
    int language;
    CatalogueChoice result;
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
  // With no list at all there is no first entry to fall back to, and the old content must not
  // survive as a path.
  char path[kPathField] = "stale";
  EXPECT_EQ(choose(0, path, sizeof path), kFallback);
  EXPECT_STREQ(path, "");
  copy_text(ctx.config_path, dir.file("gone.CFG").c_str());
  config_.reset();  // no configuration to read the list on in
  EXPECT_EQ(status_of([&] { choose(0, path, sizeof path); }), 0);
  EXPECT_EQ(take_output(), kNotAvailableText);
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
  // The last case puts the ; at character 255 (1 + 253 + 1) of 300. Were any part of the comment
  // taken for a line of its own, the numbers after it would shift.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_config(c.first + rest);
    ASSERT_EQ(read_host_config().result, HostConfigRead::Result::kRead);
    EXPECT_STREQ(ctx.station_name, "line4 text ");
    EXPECT_STREQ(ctx.host_dir, "D:\\BBS\\ ");
    EXPECT_STREQ(ctx.node_name, "eleven");
    EXPECT_STREQ(ctx.node_location, "twelve");
  }

  // A quoted text longer than its field is cut there: it names no file.
  host_config("1\n2\n3\n" + std::string(300, 'L') + "\n5\n");
  ASSERT_EQ(read_host_config().result, HostConfigRead::Result::kRead);
  EXPECT_EQ(std::string(ctx.station_name), std::string(80, 'L'));
  EXPECT_STREQ(ctx.host_dir, "5");
}

// A line too long, or a path value longer than its field, is refused with the
// file and the physical line named: before the catalogue is open in fixed
// text alone, after it with the closing message too.
TEST_F(ConfigTest, OverlongLinesAndValuesAreRefused) {
  // One character over the limit, the line feed not counted; longest is the last length accepted.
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
      {"host comment line of 4097", kHost, "1\n#" + too_long + "\n", 2},
      {"host directory too long", kHost, "1\n2\n3\n4\n" + long_path + " ; dir\n", 5},
      {"host text of 4096", kHost, "1\n2\n3\n" + longest + "\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = c.reader == kHost ? dir.file("HOST.CFG") : dir.file("torvel.CFG");
    // The user is told only that the callbook cannot answer; the sysop's log
    // names the file and the line.
    std::string refusal = kNotAvailableText;
    // Stays -1 when the reader returns normally; a refusal ends the run with status 0.
    int status = -1;
    char path[kPathField];
    switch (c.reader) {
      case kValues:
        program_config(c.text);
        status = status_of([this] { (void)read_values(); });
        break;
      case kLanguages:
        program_config(c.text);
        // Language 1 makes the reader go past the first entry, to where the overlong line stands.
        status = status_of([&] { choose(1, path, sizeof path); });
        break;
      case kHost:
        host_config(c.text);
        // Read in silence; the refusal is told once the catalogue is open.
        HostConfigRead read;
        EXPECT_EQ(status_of([&] { read = read_host_config(); }), -1);
        EXPECT_EQ(take_output(), "");
        EXPECT_EQ(read.line, c.line);
        if (read.result != HostConfigRead::Result::kRead) {
          status = status_of([&] { report_host_config(read); });
        }
        refusal = "<27>\n";
        break;
    }
    if (c.line == 0) {
      EXPECT_EQ(status, -1);
      EXPECT_EQ(take_output(), "");
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(take_output(), refusal);
    }
  }
}

// A missing file is handled like a refused one: the read itself prints nothing, and
// report_host_config then prints message 27 and ends the run with status 0.
TEST_F(ConfigTest, HostConfigThatCannotBeOpened) {
  copy_text(ctx.host_config_path, dir.file("none.cfg").c_str());
  HostConfigRead read = read_host_config();
  EXPECT_EQ(read.result, HostConfigRead::Result::kCannotOpen);
  EXPECT_EQ(take_output(), "");
  EXPECT_EQ(status_of([&] { report_host_config(read); }), 0);
  EXPECT_EQ(take_output(), "<27>\n");
}

}  // namespace
}  // namespace torvel
