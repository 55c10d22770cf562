#include <gtest/gtest.h>

#include <string>

#include "driver/config.h"
#include "driver/text.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

class ConfigTest : public testing::RunFixture {
 protected:
  void program_config(const std::string& text) {
    dir.write("torvel.CFG", text);
    copy_text(ctx.config_path, dir.file("torvel.CFG").c_str());
  }
  void host_config(const std::string& text) {
    dir.write("HOST.CFG", text);
    copy_text(ctx.host_config_path, dir.file("HOST.CFG").c_str());
  }
};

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
      {"a\t  \n", "a\t"},
      {"  ; comment\n", ""},
  };
  for (const Case& c : cases) {
    char line[100];
    copy_text(line, c.raw);
    clean_value_line(line);
    EXPECT_STREQ(line, c.clean) << c.raw;
  }
}

TEST_F(ConfigTest, ValuesSkipCommentsAndEmptyLines) {
  program_config(
      "  ; comment\n\n#x\nD:\\HOST\\HOST.CFG   ; host file\n   D:\\DLG\\\n/cb/\nOld\n16\nlang0\n");
  ASSERT_TRUE(read_program_values());
  EXPECT_STREQ(ctx.host_config_path, "D:\\HOST\\HOST.CFG");
  EXPECT_STREQ(ctx.dialogue_dir, "   D:\\DLG\\");
  EXPECT_STREQ(ctx.callbook_dir, "/cb/");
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
    ASSERT_TRUE(read_program_values());
    EXPECT_EQ(ctx.old_layout, c.old_layout) << c.layout;
    EXPECT_EQ(ctx.list_limit, c.list_limit) << c.limit;
  }
  program_config("only\n");
  ASSERT_TRUE(read_program_values());
  EXPECT_EQ(ctx.old_layout, 0);
  EXPECT_EQ(ctx.list_limit, 0);
}

TEST_F(ConfigTest, LongValueLinesAreTakenInPiecesOf80) {
  std::string long_path(85, 'p');
  program_config(long_path + "\nd\nc\nx\n9\n");
  ASSERT_TRUE(read_program_values());
  EXPECT_EQ(std::string(ctx.host_config_path), std::string(80, 'p'));  // whole piece, no cut at 79
  EXPECT_STREQ(ctx.dialogue_dir, "ppppp");
  EXPECT_STREQ(ctx.callbook_dir, "d");
}

TEST_F(ConfigTest, CatalogueChoiceByLanguageNumber) {
  program_config(
      "h\n\x01 d\nc\nx\n10\n   ENGLISH.TXT  ; English\n#\n  ; x\n\nGERMAN.TXT\nFRENCH.TXT\n");
  struct Case {
    int language;
    int result;
    const char* path;
  } cases[] = {
      {0, 1, "ENGLISH.TXT  ; English\n"}, {1, 1, "GERMAN.TXT\n"}, {2, 1, "FRENCH.TXT\n"},
      {3, 0, "ENGLISH.TXT  ; English\n"}, {-56, 0, "ENGLISH.TXT  ; English\n"},
  };
  for (const Case& c : cases) {
    char path[kPathField];
    EXPECT_EQ(choose_catalogue(c.language, path, sizeof path), c.result) << c.language;
    EXPECT_STREQ(path, c.path) << c.language;
  }
  program_config("h\nd\nc\n");
  char path[kPathField] = "stale";
  EXPECT_EQ(choose_catalogue(0, path, sizeof path), 0);
  EXPECT_STREQ(path, "");
  copy_text(ctx.config_path, dir.file("gone.CFG").c_str());
  EXPECT_EQ(status_of([&] { choose_catalogue(0, path, sizeof path); }), 0);
  EXPECT_EQ(take_output(), "Cannot open " + dir.file("gone.CFG"));
}

TEST_F(ConfigTest, HostConfigCountsEveryLineButHashComments) {
  host_config(
      "# comment\n\n\n\nline4 text ; note\nD:\\BBS\\ ; user files\n6\n#skip\n7\n8\n9\n10\n"
      "eleven#x\ntwelve\n13\n");
  ASSERT_TRUE(read_host_config());
  EXPECT_STREQ(ctx.host_line4, "line4 text ");
  EXPECT_STREQ(ctx.host_dir, "D:\\BBS\\ ");
  EXPECT_STREQ(ctx.host_line11, "eleven");
  EXPECT_STREQ(ctx.host_line12, "twelve");

  host_config("1\n2\n3\n" + std::string(300, 'L') + "\n5\n");
  ASSERT_TRUE(read_host_config());
  EXPECT_EQ(std::string(ctx.host_line4), std::string(80, 'L'));  // cut to its field
  EXPECT_EQ(std::string(ctx.host_dir), std::string(46, 'L'));    // the rest of the 254-piece
  EXPECT_STREQ(ctx.host_line11, "");
}

TEST_F(ConfigTest, HostConfigThatCannotBeOpened) {
  copy_text(ctx.host_config_path, dir.file("none.cfg").c_str());
  EXPECT_FALSE(read_host_config(/*quiet=*/true));
  EXPECT_EQ(take_output(), "");
  EXPECT_EQ(status_of([] { read_host_config(); }), 0);
  EXPECT_EQ(take_output(), dir.file("none.cfg") + " <29>\n<27>\n");
}

}  // namespace
}  // namespace torvel
