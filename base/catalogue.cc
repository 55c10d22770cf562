#include "base/catalogue.h"

#include <cstring>

#include "base/context.h"
#include "base/fatal.h"
#include "base/text.h"
#include "base/text_lines.h"
#include "platform/file.h"
#include "platform/output.h"

namespace torvel {
namespace {

// The one file that stays open for the whole run.
platform::File g_catalogue;

// A line too long is found when the catalogue is opened, so a print meets
// none; should one appear, the print ends there.
bool next_line(TextLines& lines) { return lines.next() == TextLines::Read::kLine; }

}  // namespace

void open_catalogue(const char* raw_path) {
  char path[kPathField];
  copy_text(path, raw_path);
  clean_value_line(path);
  if (!open_catalogue_file(path)) {
    platform::out_format("Cannot open %s", path);
    end_failed_run(Failure::kCannotOpen, path);
  }
  // Every print reads the catalogue from its start anyway; one reading here
  // refuses a line too long before any message is half printed.
  TextLines lines(g_catalogue);
  TextLines::Read read;
  do {
    read = lines.next();
  } while (read == TextLines::Read::kLine);
  if (read == TextLines::Read::kTooLong) refuse_long_line(path, lines.number());
}

bool open_catalogue_file(const char* path) {
  return g_catalogue.open(path, platform::File::Mode::kText);
}

void close_catalogue() { g_catalogue.close(); }

void print_message(Message message) {
  const auto n = static_cast<int16_t>(message);
  if (n <= 0 || !g_catalogue.seek(0)) return;
  TextLines lines(g_catalogue);
  int16_t block = 0;
  bool in_block = false;  // inside a block, between its first line and a separator
  while (next_line(lines)) {
    if (is_catalogue_separator(lines.text())) {
      in_block = false;
      continue;
    }
    if (!in_block) {
      in_block = true;
      ++block;
    }
    if (block == n) {
      expand_macros(lines.text());
    } else if (block > n) {
      return;  // the wanted block is behind us; the rest cannot print
    }
  }
}

void print_catalogue_line(CatalogueLine wanted) {
  const auto n = static_cast<int16_t>(wanted);
  if (n <= 0 || !g_catalogue.seek(0)) return;
  TextLines lines(g_catalogue);
  int16_t line = 0;
  while (next_line(lines)) {
    char* text = lines.text();
    if (is_catalogue_separator(text)) continue;
    if (++line == n) {
      text[strcspn(text, "\n;#")] = '\0';
      expand_macros(text);
      platform::out_char(' ');
      return;
    }
  }
}

void expand_macros(const char* text) {
  const RunContext& run = context();
  const char* plain = text;  // start of the run of ordinary characters
  const char* p = text;
  for (; *p; ++p) {
    if (*p != '$') continue;
    platform::out_write(plain, static_cast<size_t>(p - plain));
    char macro = p[1];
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
    ++p;
    plain = p + 1;
  }
  platform::out_write(plain, static_cast<size_t>(p - plain));
}

}  // namespace torvel
