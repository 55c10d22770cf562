/*
 * Checks how a message catalogue is split into numbered text lines and blocks, how macros expand,
 * and how a path is cleaned before it is opened. A test loads a text, prints by number and
 * compares what take_output has gathered since it was last called. Separator lines divide the
 * blocks, while the text lines are numbered straight through them.
 */
#include <gtest/gtest.h>

#include <string>

#include "driver/catalogue.h"
#include "driver/text.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

class CatalogueTest : public testing::RunFixture {};

TEST_F(CatalogueTest, BlocksAndLinesAreCountedPastSeparators) {
  std::string lines;
  for (int n = 1; n <= 18; ++n) lines += "line " + std::to_string(n) + "\n";
  use_catalogue(";\n#\n" + lines + "#\n;\nfirst\n\nsecond\n#\nthird\n");
  print_message(2);
  EXPECT_EQ(take_output(), "first\n\nsecond\n");
  print_message(3);
  EXPECT_EQ(take_output(), "third\n");
  print_catalogue_line(13);
  EXPECT_EQ(take_output(), "line 13 ");
  print_catalogue_line(19);  // text lines count on into the messages
  EXPECT_EQ(take_output(), "first ");
  for (int16_t missing : {0, -1, 4, 40}) print_message(missing);
  print_catalogue_line(0);
  print_catalogue_line(200);
  EXPECT_EQ(take_output(), "");
}

TEST_F(CatalogueTest, Macros) {
  copy_text(ctx.user_call, "Q1ABC");
  copy_text(ctx.user_text139, "Hans");
  copy_text(ctx.host_line4, "NODE");
  copy_text(ctx.host_line11, "v11");
  copy_text(ctx.host_line12, "o12");
  struct Case {
    const char* text;
    const char* printed;
  } cases[] = {
      {"Press $$5 for $Wmore", "Press $5 for \nmore"},
      {"a$xb", "ab"},
      {"$C is no macro", " is no macro"},
      {"$U $I $c $V $O", "Q1ABC Hans NODE v11 o12"},
      {"ends in $", "ends in "},
      {"", ""},
  };
  for (const Case& c : cases) {
    expand_macros(c.text);
    EXPECT_EQ(take_output(), c.printed) << c.text;
  }
}

TEST_F(CatalogueTest, LinePrintCutsAtCommentAndBlockLineWithDollarJoinsTheNext) {
  // The cut leaves the blank before the ; and the line print adds its own, hence two after
  // "Label".
  std::string lines = "Label ; note\nMay#x\n";
  for (int n = 3; n <= 18; ++n) lines += "l\n";
  use_catalogue(lines + "#\nsame $\nline\n#\n");
  print_catalogue_line(1);
  EXPECT_EQ(take_output(), "Label  ");
  print_catalogue_line(2);
  EXPECT_EQ(take_output(), "May ");
  print_message(2);
  EXPECT_EQ(take_output(), "same line\n");
}

TEST_F(CatalogueTest, LongLinesAreReadInPiecesOf255) {
  std::string block1;
  for (int n = 1; n <= 18; ++n) block1 += "l\n";
  std::string whole(300, 'x');
  std::string cut(255, 'y');
  cut += "#rest";  // the second piece starts with "#": a separator
  use_catalogue(block1 + "#\n" + whole + "\nafter\n#\n" + cut + "\nnever\n#\nlast\n");
  print_message(2);
  EXPECT_EQ(take_output(), whole + "\nafter\n");
  print_message(3);
  // The separator piece takes the line feed with it, so this message ends without one.
  EXPECT_EQ(take_output(), std::string(255, 'y'));
  print_message(4);
  EXPECT_EQ(take_output(), "never\n");
}

TEST_F(CatalogueTest, TextModeDropsCarriageReturnsAndStopsAtCtrlZ) {
  std::string block1;
  for (int n = 1; n <= 18; ++n) block1 += "l\r\n";
  // Ctrl-Z stands before the second #, so message 3 never begins.
  use_catalogue(block1 + "#\r\nhello\r\n\x1A#\r\nlost\r\n");
  print_message(2);
  EXPECT_EQ(take_output(), "hello\n");
  print_message(3);
  EXPECT_EQ(take_output(), "");
}

TEST_F(CatalogueTest, OpenCleansThePathOrFails) {
  // Written in upper case, opened below in lower case.
  dir.write("msg/GERMAN.TXT", "l\n#\nhallo\n");
  std::string raw = "\t" + dir.file("msg/german.txt") + "   ; German\n";
  EXPECT_EQ(status_of([&] { open_catalogue(raw.c_str()); }), -1);
  print_message(2);
  EXPECT_EQ(take_output(), "hallo\n");
  std::string missing = dir.file("none.txt") + " ;x";
  EXPECT_EQ(status_of([&] { open_catalogue(missing.c_str()); }), 0);
  EXPECT_EQ(take_output(), "Cannot open " + dir.file("none.txt"));
}

}  // namespace
}  // namespace torvel
