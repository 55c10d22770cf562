#include "base/text_lines.h"

#include <cstring>

#include "base/fatal.h"
#include "platform/output.h"

namespace torvel {

TextLines::Read TextLines::next() {
  size_t n = file_.read_piece(line_, kLongestTextLine + 1);
  if (n == 0) return Read::kEnd;
  ++number_;
  if (n == kLongestTextLine + 1 && line_[n - 1] != '\n') return Read::kTooLong;
  return Read::kLine;
}

void print_long_line(const char* path, int line) {
  platform::out_format("%s line %d is too long.\n", path, line);
}

void refuse_long_line(const char* path, int line) {
  print_long_line(path, line);
  platform::out_text("\n");
  end_run(kDialogueOver);
}

void clean_value_line(char* line) {
  const auto* p = reinterpret_cast<const unsigned char*>(line);
  while ((*p >= 1 && *p <= 20) || *p >= 128) ++p;
  size_t len = strcspn(reinterpret_cast<const char*>(p), "\n;#");
  while (len > 0 && p[len - 1] == ' ') --len;
  memmove(line, p, len);
  line[len] = '\0';
}

}  // namespace torvel
