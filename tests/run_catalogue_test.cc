#include <gtest/gtest.h>

#include <string>

#include "run/fatal.h"
#include "run/catalogue.h"
#include "run/text_lines.h"
#include "base/text.h"
#include "tests/support/test_support.h"

namespace torvel {
namespace {

// The reader's own tests count lines by number: text line n of the file.
CatalogueLine line(int16_t n) { return static_cast<CatalogueLine>(n); }

class CatalogueTest : public testing::RunFixture {};

TEST_F(CatalogueTest, BlocksAndLinesAreCountedPastSeparators) {
  std::string lines;
  for (int n = 1; n <= 18; ++n) lines += "line " + std::to_string(n) + "\n";
  use_catalogue(";\n#\n" + lines + "#\n;\nfirst\n\nsecond\n#\nthird\n");
  print_message(Message::kGreeting);
  EXPECT_EQ(take_output(), "first\n\nsecond\n");
  print_message(Message::kMainPrompt);
  EXPECT_EQ(take_output(), "third\n");
  print_catalogue_line(line(13));
  EXPECT_EQ(take_output(), "line 13 ");
  print_catalogue_line(line(19));  // text lines count on into the messages
  EXPECT_EQ(take_output(), "first ");
  for (int16_t missing : {0, -1, 4, 40}) print_message(static_cast<Message>(missing));
  print_catalogue_line(line(0));
  print_catalogue_line(line(200));
  EXPECT_EQ(take_output(), "");
}

// A catalogue longer than the starts held at open is read on from the last
// one held, and still counts every block and line.
TEST_F(CatalogueTest, BlocksAndLinesFarIntoALongCatalogue) {
  std::string text;
  for (int block = 1; block <= 150; ++block) {
    text += "b" + std::to_string(block) + "a\nb" + std::to_string(block) + "b\n;\n";
  }
  use_catalogue(text);
  const struct {
    int16_t block;
    const char* printed;
  } blocks[] = {{1, "b1a\nb1b\n"}, {64, "b64a\nb64b\n"}, {65, "b65a\nb65b\n"},
                {150, "b150a\nb150b\n"}, {151, ""}};
  for (const auto& c : blocks) {
    print_message(static_cast<Message>(c.block));
    EXPECT_EQ(take_output(), c.printed) << c.block;
  }
  const struct {
    int16_t line;
    const char* printed;
  } lines[] = {{63, "b32a "}, {64, "b32b "}, {65, "b33a "}, {300, "b150b "}, {301, ""}};
  for (const auto& c : lines) {
    print_catalogue_line(line(c.line));
    EXPECT_EQ(take_output(), c.printed) << c.line;
  }
}

TEST_F(CatalogueTest, Macros) {
  copy_text(ctx.user_call, "Q1ABC");
  copy_text(ctx.user_first_name, "Hans");
  copy_text(ctx.station_name, "NODE");
  copy_text(ctx.node_name, "v11");
  copy_text(ctx.node_location, "o12");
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
  std::string lines = "Label ; note\nMay#x\n";
  for (int n = 3; n <= 18; ++n) lines += "l\n";
  use_catalogue(lines + "#\nsame $\nline\n#\n");
  print_catalogue_line(line(1));
  EXPECT_EQ(take_output(), "Label  ");
  print_catalogue_line(line(2));
  EXPECT_EQ(take_output(), "May ");
  print_message(Message::kGreeting);
  EXPECT_EQ(take_output(), "same line\n");
}

// Lines of any length up to the longest are read whole: a "#" or ";" inside
// one never ends its block, a long line of block 1 shifts no label, and a
// macro expands wherever in the line it stands.
TEST_F(CatalogueTest, LongLinesAreReadWhole) {
  copy_text(ctx.user_call, "Q1ABC");
  std::string block1 = std::string(300, 'm') + "\n";
  for (int n = 2; n <= 18; ++n) block1 += "line " + std::to_string(n) + "\n";
  struct Case {
    const char* what;
    std::string line;
    std::string printed;
  } cases[] = {
      {"300 characters, # at character 256", std::string(255, 'y') + "#" + std::string(44, 'r'),
       std::string(255, 'y') + "#" + std::string(44, 'r') + "\n"},
      {"300 characters, ; at character 256", std::string(255, 'y') + ";" + std::string(44, 'r'),
       std::string(255, 'y') + ";" + std::string(44, 'r') + "\n"},
      {"$U across character 255", std::string(254, 'y') + "$U.", std::string(254, 'y') + "Q1ABC.\n"},
      {"$$ across character 255", std::string(254, 'y') + "$$5", std::string(254, 'y') + "$5\n"},
      {"the longest line", std::string(kLongestTextLine, 'z'), std::string(kLongestTextLine, 'z') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use_catalogue(block1 + "#\n" + c.line + "\nafter\n#\nnext\n");
    print_message(Message::kGreeting);
    EXPECT_EQ(take_output(), c.printed + "after\n");
    print_message(Message::kMainPrompt);
    EXPECT_EQ(take_output(), "next\n");
    print_catalogue_line(line(1));
    EXPECT_EQ(take_output(), std::string(300, 'm') + " ");
    print_catalogue_line(line(18));
    EXPECT_EQ(take_output(), "line 18 ");
  }
}

TEST_F(CatalogueTest, TextModeDropsCarriageReturnsAndStopsAtCtrlZ) {
  std::string block1;
  for (int n = 1; n <= 18; ++n) block1 += "l\r\n";
  use_catalogue(block1 + "#\r\nhello\r\n\x1A#\r\nlost\r\n");
  print_message(Message::kGreeting);
  EXPECT_EQ(take_output(), "hello\n");
  print_message(Message::kMainPrompt);
  EXPECT_EQ(take_output(), "");
}

// The opening read finds the lines without the line reader; it must count
// them as the line reader does: empty lines, CR LF, a CR alone, a Ctrl-Z, the
// longest line and one too long, lines across the 32768 bytes read at once.
TEST_F(CatalogueTest, OpeningReadCountsLinesAsTheLineReaderDoes) {
  const std::string longest(kLongestTextLine, 'z');
  // 32767 bytes of lines, so that the next CR LF straddles the first read.
  std::string filler;
  while (filler.size() < 32767 - 100) filler += std::string(99, 'f') + "\n";
  filler += std::string(32767 - filler.size() - 1, 'g') + "h";
  struct Case {
    const char* what;
    std::string text;
    std::string block1;
    std::string block2;
    int refused_line;  // 0: none
  } cases[] = {
      {"CR LF, then an empty line", "a\r\n\n#\nb\n", "a\n\n", "b\n", 0},
      {"an empty CR LF line", "l\r\n\r\n#\nx\n", "l\n\n", "x\n", 0},
      {"separators with CR LF", "#\r\n;x\r\nb\r\n#\r\nc", "b\n", "c", 0},
      {"a CR alone is text", "\r\n#\n\rq\n", "\n", "\rq\n", 0},
      {"a Ctrl-Z ends the file", "a\n#\nb\x1A\n#\nc\n", "a\n", "b", 0},
      {"the longest line with CR LF", longest + "\r\n#\nq\n", longest + "\n", "q\n", 0},
      {"the longest line and a CR at the end", "a\n#\n" + longest + "\r", "", "", 3},
      {"a line too long", "a\n#\n" + longest + "z\n#\nq\n", "", "", 3},
      {"CR LF across the first read", filler + "\r\n#\nend\r\n", "", "end\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("c.txt", c.text);
    const int status = status_of([&] { open_catalogue(dir.file("c.txt").c_str()); });
    if (c.refused_line != 0) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(take_output(),
                kNotAvailableText);
      continue;
    }
    EXPECT_EQ(status, -1);
    if (!c.block1.empty()) {
      print_message(static_cast<Message>(1));
      EXPECT_EQ(take_output(), c.block1);
    }
    print_message(static_cast<Message>(2));
    EXPECT_EQ(take_output(), c.block2);
  }
}

// A DOS editor ends a text file with a Ctrl-Z after the last line: no block
// begins there, so a catalogue that ends with a separator lacks the next
// message and the run prints its fallback.
TEST_F(CatalogueTest, ACtrlZAfterTheLastLineBeginsNoBlock) {
  use_catalogue("a\n#\nb\n#\n\x1A");
  EXPECT_TRUE(has_message(static_cast<Message>(2)));
  EXPECT_FALSE(has_message(static_cast<Message>(3)));
  use_catalogue("a\n#\nb\n\x1A");
  print_catalogue_line(line(3));
  EXPECT_EQ(take_output(), "");
}

TEST_F(CatalogueTest, OpenCleansThePathOrFails) {
  dir.write("msg/GERMAN.TXT", "l\n#\nhallo\n");
  std::string raw = "\t" + dir.file("msg/german.txt") + "   ; German\n";
  EXPECT_EQ(status_of([&] { open_catalogue(raw.c_str()); }), -1);
  print_message(Message::kGreeting);
  EXPECT_EQ(take_output(), "hallo\n");
  std::string missing = dir.file("none.txt") + " ;x";
  EXPECT_EQ(status_of([&] { open_catalogue(missing.c_str()); }), 0);
  EXPECT_EQ(take_output(), kNotAvailableText);

  // A line too long is refused at the open, before anything is printed.
  dir.write("long.txt", "l\n#\n" + std::string(kLongestTextLine + 1, 'x') + "\n");
  EXPECT_EQ(status_of([&] { open_catalogue(dir.file("long.txt").c_str()); }), 0);
  EXPECT_EQ(take_output(), kNotAvailableText);
}

}  // namespace
}  // namespace torvel
