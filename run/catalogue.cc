#include "run/catalogue.h"

#include <cstring>

#include "run/context.h"
#include "run/fatal.h"
#include "base/text.h"
#include "run/text_lines.h"
#include "platform/file.h"
#include "platform/output.h"
#include "platform/scan.h"

namespace torvel {
namespace {

// The one file that stays open for the whole run.
platform::File g_catalogue;

// Where the blocks and the text lines begin, found in the one reading when
// the catalogue is opened, so that a print seeks to its block or line instead
// of reading from the start. A catalogue with more of either than are held
// is read on from the last one held.
constexpr int kHeld = 64;
struct Starts {
  int64_t at[kHeld + 1] = {};  // at[n] for block or line n
  int count = 0;
};
Starts g_blocks;
Starts g_lines;
int g_too_long_line = 0;  // physical number of the first line too long; 0: none

// A line too long is found when the catalogue is opened, so a print meets
// none; should one appear, the print ends there.
bool next_line(TextLines& lines) { return lines.next() == TextLines::Read::kLine; }

void note(Starts& starts, int n, int64_t at) {
  if (n > kHeld) return;
  starts.at[n] = at;
  starts.count = n;
}

// The next line where the catalogue's buffer holds it plain, as
// TextLines::next() would take it without a copy: its bytes with their LF,
// the catalogue moved past them. A line with a CR or a Ctrl-Z, or one whose
// LF is not buffered, gives no text and leaves the catalogue where it was.
// Prints take most lines here, so that only the others pay for the frame
// that holds a copy of the longest line.
struct PlainLine {
  const char* text = nullptr;
  size_t length = 0;
  bool end = false;  // the catalogue has no more bytes
};

PlainLine next_plain_line() {
  const unsigned char* bytes = nullptr;
  const long got = g_catalogue.peek(&bytes);
  PlainLine line;
  if (got <= 0) {
    line.end = true;
    return line;
  }
  constexpr size_t kMostChars = kLongestTextLine + 1;
  const size_t held = static_cast<size_t>(got) < kMostChars ? static_cast<size_t>(got) : kMostChars;
  const size_t plain = platform::span_until(bytes, held, '\n', '\r', platform::kCtrlZ);
  if (plain == held || bytes[plain] != '\n') return line;
  g_catalogue.skip(plain + 1);
  line.text = reinterpret_cast<const char*>(bytes);
  line.length = plain + 1;
  return line;
}

// The text of [text, end) up to a NUL, with the macros replaced.
void expand_macros_in(const char* text, const char* end);

// A message line that is not plain in the buffer, read by the text rules and
// printed; false at the end of the message.
[[gnu::noinline]] bool print_read_message_line() {
  TextLines lines(g_catalogue);
  if (!next_line(lines) || is_catalogue_separator(lines.text())) return false;
  expand_macros(lines.text());
  return true;
}

// The same for a catalogue line, cut at its comment; false where there is none.
[[gnu::noinline]] bool print_read_catalogue_line() {
  TextLines lines(g_catalogue);
  if (!next_line(lines)) return false;
  char* text = lines.text();
  text[uncommented_length(text)] = '\0';
  expand_macros(text);
  return true;
}

// Counts blocks and text lines line by line, noting their starts.
struct Counter {
  int block;  // the numbers of the block and text line counted last
  int line;
  bool in_block = false;  // inside a block, between its first line and a separator

  // The line at `at`, judged by its first character.
  void take(const char* first, int64_t at) {
    if (is_catalogue_separator(first)) {
      in_block = false;
    } else {
      text_line(at);
    }
  }

  void text_line(int64_t at) {
    if (!in_block) {
      in_block = true;
      note(g_blocks, ++block, at);
    }
    note(g_lines, ++line, at);
  }
};

// Reads on from the start of block `first_block` or text line `first_line`
// to block or text line `wanted` (a block when `blocks`), noting the starts it
// passes: puts the catalogue there and returns true, or false at the end.
bool read_on(int first_block, int first_line, int wanted, bool blocks) {
  TextLines lines(g_catalogue);
  Counter counter{first_block - 1, first_line - 1};
  for (;;) {
    const int64_t at = g_catalogue.tell();
    if (!next_line(lines)) return false;
    counter.take(lines.text(), at);
    if ((blocks ? counter.block : counter.line) == wanted) return g_catalogue.seek(at);
  }
}

// The one reading at open: a pass over the lines that copies none, each
// judged by its first byte. Stops at the first line too long.
void find_starts() {
  TextLines lines(g_catalogue);
  auto take = [counter = Counter{0, 0}](int64_t at, unsigned char first) mutable {
    const char first_text[] = {static_cast<char>(first), '\0'};
    counter.take(first_text, at);
  };
  if (lines.pass(take) == TextLines::Read::kTooLong) g_too_long_line = lines.number();
}

// Puts the catalogue at the start of block (or text line) n; false when the
// catalogue has none.
bool seek_to(int16_t n, bool blocks) {
  const Starts& starts = blocks ? g_blocks : g_lines;
  if (n <= 0 || !g_catalogue.is_open()) return false;
  if (n <= starts.count) return g_catalogue.seek(starts.at[n]);
  if (starts.count < kHeld) return false;  // the opening read counted them all
  // Past those held: read on from the last one held. The other count starts
  // past those held too, so that nothing more is noted.
  if (!g_catalogue.seek(starts.at[kHeld])) return false;
  return blocks ? read_on(kHeld, kHeld + 1, n, true) : read_on(kHeld + 1, kHeld, n, false);
}

}  // namespace

void open_catalogue(const char* raw_path) {
  char path[kPathField];
  copy_text(path, raw_path);
  clean_value_line(path);
  if (!open_catalogue_file(path)) {
    fail_unavailable(Failure::kCannotOpen, path);
  }
  // The opening read refuses a line too long before any message is half printed.
  if (g_too_long_line != 0) refuse_long_line(path, g_too_long_line);
}

bool open_catalogue_file(const char* path) {
  g_blocks.count = 0;
  g_lines.count = 0;
  g_too_long_line = 0;
  if (!g_catalogue.open(path, platform::File::kWholeFile)) {
    return false;
  }
  find_starts();
  return true;
}

void close_catalogue() {
  g_catalogue.close();
  g_blocks.count = 0;
  g_lines.count = 0;
}

void print_message(Message message) {
  if (!seek_to(static_cast<int16_t>(message), true)) return;
  for (;;) {
    const PlainLine line = next_plain_line();
    if (line.end) return;
    if (line.text == nullptr) {
      if (!print_read_message_line()) return;
    } else {
      if (is_catalogue_separator(line.text)) return;
      expand_macros_in(line.text, line.text + line.length);
    }
  }
}

bool has_message(Message message) { return seek_to(static_cast<int16_t>(message), true); }

void print_catalogue_line(CatalogueLine wanted) {
  if (!seek_to(static_cast<int16_t>(wanted), false)) return;
  const PlainLine line = next_plain_line();
  if (line.end) return;
  if (line.text == nullptr) {
    if (!print_read_catalogue_line()) return;
  } else {
    expand_macros_in(line.text, line.text + uncommented_length(line.text));
  }
  platform::out_char(' ');
}

void expand_macros(const char* text) { expand_macros_in(text, text + strlen(text)); }

namespace {

void expand_macros_in(const char* text, const char* end) {
  const RunContext& run = context();
  const char* p = text;
  for (;;) {
    // The ordinary characters up to the next macro, printed in one piece.
    const size_t plain = platform::span_until(reinterpret_cast<const unsigned char*>(p),
                                              static_cast<size_t>(end - p), '$', '\0');
    platform::out_write(p, plain);
    p += plain;
    if (p == end || *p == '\0') return;
    const char macro = p + 1 < end ? p[1] : '\0';
    if (macro == '\0') return;
    switch (macro) {
      case '$': platform::out_char('$'); break;
      case 'I': platform::out_text(run.user_first_name); break;
      case 'O': platform::out_text(run.node_location); break;
      case 'U': platform::out_text(run.user_call); break;
      case 'V': platform::out_text(run.node_name); break;
      case 'W': platform::out_char('\n'); break;
      case 'c': platform::out_text(run.station_name); break;
      default: break;  // an unknown macro prints nothing, its character is dropped
    }
    p += 2;
  }
}

}  // namespace

}  // namespace torvel
