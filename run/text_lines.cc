#include "run/text_lines.h"

#include <cstring>

#include "run/fatal.h"
#include "platform/late_zeroed.h"
#include "platform/output.h"
#include "platform/scan.h"

namespace torvel {
namespace {

using platform::kCtrlZ;

}  // namespace

TextLines::Read TextLines::next() {
  // Most lines lie whole in the bytes the file holds buffered, with no CR or
  // Ctrl-Z before their line feed: those are taken straight from the buffer,
  // and only the others go through the piece rules.
  const unsigned char* bytes = nullptr;
  const long got = file_.peek(&bytes);
  if (got <= 0) return Read::kEnd;  // what the piece rules would find too
  const size_t held = static_cast<size_t>(got) < kMostChars ? static_cast<size_t>(got) : kMostChars;
  const size_t plain = platform::span_until(bytes, held, '\n', '\r', kCtrlZ);
  if (plain < held && bytes[plain] == '\n') {
    memcpy(line_, bytes, plain + 1);
    line_[plain + 1] = '\0';
    file_.skip(plain + 1);
    ++number_;
    return Read::kLine;
  }
  size_t n = take_piece();
  if (n == 0) return Read::kEnd;
  ++number_;
  if (n == kMostChars && line_[n - 1] != '\n') return Read::kTooLong;
  return Read::kLine;
}

size_t TextLines::take_piece() {
  size_t count = 0;
  const unsigned char* bytes = nullptr;
  long got;
  // Runs of plain bytes are copied straight from the buffer; only a CR, a
  // Ctrl-Z or the LF needs a closer look.
  while (count < kMostChars && (got = file_.peek(&bytes)) > 0) {
    size_t n = static_cast<size_t>(got);
    size_t i = 0;
    bool piece_ends = false;
    while (i < n && count < kMostChars) {
      const size_t room = n - i < kMostChars - count ? n - i : kMostChars - count;
      if (size_t plain = platform::span_until(bytes + i, room, '\n', '\r', kCtrlZ)) {
        memcpy(line_ + count, bytes + i, plain);
        count += plain;
        i += plain;
        continue;
      }
      const unsigned char c = bytes[i];
      if (c == kCtrlZ) {
        piece_ends = true;  // the file stays at the Ctrl-Z, so every later read ends there too
        break;
      }
      ++i;
      if (c == '\r') {
        if (i == n) {  // the CR ends the buffered bytes: look at what follows
          file_.skip(i);
          const unsigned char* after = nullptr;
          if (file_.peek(&after) <= 0 || after[0] != '\n') line_[count++] = '\r';
          i = n = 0;
          break;
        }
        if (bytes[i] == '\n') continue;
      }
      line_[count++] = static_cast<char>(c);
      if (c == '\n') {
        piece_ends = true;
        break;
      }
    }
    file_.skip(i);
    if (piece_ends) break;
  }
  line_[count] = '\0';
  return count;
}

TextLines::Read LinesInPlace::next() {
  if (left_ == 0) {
    const long got = file_.peek(&bytes_);
    if (got <= 0) return TextLines::Read::kEnd;  // what TextLines would find too
    left_ = static_cast<size_t>(got);
  }
  constexpr size_t kMostChars = kLongestTextLine + 1;
  const size_t held = left_ < kMostChars ? left_ : kMostChars;
  const size_t end = platform::span_until(bytes_, held, '\n', '\r', kCtrlZ, '\0');
  size_t taken;  // the line's bytes with its LF, or its CR LF
  if (end < held && bytes_[end] == '\n') {
    taken = end + 1;
  } else if (end < held && bytes_[end] == '\r' && end + 1 < left_ && bytes_[end + 1] == '\n') {
    taken = end + 2;
  } else {
    return read_apart();
  }
  line_ = {reinterpret_cast<const char*>(bytes_), end};
  readable_ = left_;
  bytes_ += taken;
  left_ -= taken;
  file_.skip(taken);
  ++number_;
  return TextLines::Read::kLine;
}

LineText LinesInPlace::uncommented() const {
  const auto* text = reinterpret_cast<const unsigned char*>(line_.text);
  return {line_.text, platform::span_until_within(text, line_.length, readable_, ';', '#')};
}

[[gnu::noinline]] TextLines::Read LinesInPlace::read_apart() {
  // Apart from the variables every run touches: a run whose configurations
  // are plain text never writes it.
  TORVEL_LATE_ZEROED("torvel_cold") static char apart[kLongestTextLine + 2];
  left_ = 0;  // the file moves on by the text rules: ask it afresh next time
  TextLines lines(file_, number_);
  const TextLines::Read read = lines.next();
  number_ = lines.number();
  if (read != TextLines::Read::kLine) return read;
  size_t length = strlen(lines.text());
  if (length > 0 && lines.text()[length - 1] == '\n') --length;
  memcpy(apart, lines.text(), length);
  apart[length] = '\0';
  line_ = {apart, length};
  readable_ = length;
  return read;
}

bool next_fitting_line(TextLines& lines, int& line) {
  // A line too long comes in pieces; the rest of one is no line of its own.
  bool inside_long_line = false;
  for (;;) {
    const TextLines::Read read = lines.next();
    if (read == TextLines::Read::kEnd) return false;
    const bool continues = inside_long_line;
    if (!continues) ++line;
    inside_long_line = read == TextLines::Read::kTooLong;
    if (!continues && !inside_long_line) return true;
  }
}

void refuse_long_line(const char* path, int line) {
  fail_unavailable(Failure::kLineTooLong, path, line);
}

namespace {

const char* after_skipped_bytes(const char* line) {
  const auto* p = reinterpret_cast<const unsigned char*>(line);
  while ((*p >= 1 && *p <= 20) || *p >= 128) ++p;
  return reinterpret_cast<const char*>(p);
}

// The bytes that end a value, looked up rather than compared: value lines
// are mostly paths, whose digits and slashes sort among them.
struct ValueEnds {
  bool at[256];
};
constexpr ValueEnds value_ends() {
  ValueEnds ends{};
  ends.at[0] = ends.at[static_cast<unsigned char>('\n')] = true;
  ends.at[static_cast<unsigned char>(';')] = ends.at[static_cast<unsigned char>('#')] = true;
  return ends;
}
constexpr ValueEnds kValueEnds = value_ends();

size_t cleaned_length(const char* start) {
  size_t len = uncommented_length(start);
  while (len > 0 && start[len - 1] == ' ') --len;
  return len;
}

}  // namespace

LineText cleaned_value(LineText uncommented) {
  const auto* start = reinterpret_cast<const unsigned char*>(uncommented.text);
  const auto* const end = start + uncommented.length;
  while (start < end && ((*start >= 1 && *start <= 20) || *start >= 128)) ++start;
  LineText value{reinterpret_cast<const char*>(start), static_cast<size_t>(end - start)};
  while (value.length > 0 && value.text[value.length - 1] == ' ') --value.length;
  return value;
}

size_t uncommented_length(const char* line) {
  size_t n = 0;
  while (!kValueEnds.at[static_cast<unsigned char>(line[n])]) ++n;
  return n;
}

void clean_value_line(char* line) {
  const char* start = after_skipped_bytes(line);
  const size_t len = cleaned_length(start);
  memmove(line, start, len);
  line[len] = '\0';
}

bool cleans_to_nothing(const char* line) {
  const char* start = after_skipped_bytes(line);
  // Comment and empty lines, the most of a configuration, are told at once.
  if (*start == '\0' || *start == '\n' || *start == ';' || *start == '#') return true;
  return cleaned_length(start) == 0;
}

}  // namespace torvel
