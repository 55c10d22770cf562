#include "base/text_lines.h"

#include <cstring>

#include "base/fatal.h"
#include "platform/output.h"
#include "platform/scan.h"

namespace torvel {
namespace {

using platform::kCtrlZ;

}  // namespace

TextLines::Read TextLines::next() {
  // Most lines lie whole in the bytes the file holds buffered, with no CR or
  // Ctrl-Z before their line feed: those are taken straight from the buffer,
  // and only the others go through the piece reader's rules.
  const unsigned char* bytes = nullptr;
  const long got = file_.peek(&bytes);
  if (got <= 0) return Read::kEnd;  // what the piece reader would find too
  constexpr size_t kMostChars = kLongestTextLine + 1;
  const size_t held = static_cast<size_t>(got) < kMostChars ? static_cast<size_t>(got) : kMostChars;
  const size_t plain = platform::span_until(bytes, held, '\n', '\r', kCtrlZ);
  if (plain < held && bytes[plain] == '\n') {
    memcpy(line_, bytes, plain + 1);
    line_[plain + 1] = '\0';
    file_.skip(plain + 1);
    ++number_;
    return Read::kLine;
  }
  size_t n = file_.read_piece(line_, kMostChars);
  if (n == 0) return Read::kEnd;
  ++number_;
  if (n == kMostChars && line_[n - 1] != '\n') return Read::kTooLong;
  return Read::kLine;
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
