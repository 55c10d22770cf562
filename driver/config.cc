#include "driver/config.h"

#include <cstring>

#include "driver/catalogue.h"
#include "driver/fatal.h"
#include "driver/text.h"
#include "platform/output.h"
#include "platform/program.h"

namespace torvel {
namespace {

constexpr int kFirstLanguageLine = 6;  // the value line of language 0

using LineText = char[kLongestTextLine + 2];

// The file-name part of a path: after its last "/", "\" or drive colon.
const char* file_name_of(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  }
  return name;
}

void cut_at_comment(char* line) { line[strcspn(line, "\n;#")] = '\0'; }

void print_long_line(const char* path, int line) {
  platform::out_format("%s line %d is too long.\n", path, line);
}

// The next value line of the program configuration: a line that is not empty
// once cleaned. Leaves the line as read in lines.text() and its cleaned text
// in `value`; false at the end of the file. The values and the language list
// both count by this one rule.
bool next_value_line(TextLines& lines, const char* path, LineText& value) {
  for (;;) {
    switch (lines.next()) {
      case TextLines::Read::kEnd: return false;
      case TextLines::Read::kTooLong: refuse_long_line(path, lines.number());
      case TextLines::Read::kLine: break;
    }
    copy_text(value, lines.text());
    clean_value_line(value);
    if (value[0] != '\0') return true;
  }
}

// A path value is taken whole or not at all.
void take_path(char* field, size_t field_size, const char* value, const char* path, int line) {
  size_t length = strlen(value);
  if (length > kLongestPathValue || length >= field_size) refuse_long_line(path, line);
  copy_text(field, field_size, value);
}

}  // namespace

TextLines::Read TextLines::next() {
  size_t n = file_.read_piece(line_, kLongestTextLine + 1);
  if (n == 0) return Read::kEnd;
  ++number_;
  if (n == kLongestTextLine + 1 && line_[n - 1] != '\n') return Read::kTooLong;
  return Read::kLine;
}

void refuse_long_line(const char* path, int line) {
  print_long_line(path, line);
  platform::out_text("\n");
  end_run(kDialogueOver);
}

void config_name_for(const char* program_path, char* out, size_t out_size) {
  copy_text(out, out_size, program_path);
  char* name = out + (file_name_of(out) - out);
  if (char* dot = strchr(name, '.')) *dot = '\0';
  append_text(out, out_size, ".CFG");
}

void clean_value_line(char* line) {
  const auto* p = reinterpret_cast<const unsigned char*>(line);
  while ((*p >= 1 && *p <= 20) || *p >= 128) ++p;
  size_t len = strcspn(reinterpret_cast<const char*>(p), "\n;#");
  while (len > 0 && p[len - 1] == ' ') --len;
  memmove(line, p, len);
  line[len] = '\0';
}

void read_program_config(const char* argv0) {
  RunContext& run = context();
  char program[kPathField];
  if (!platform::program_path(argv0, program, sizeof program)) copy_text(program, argv0);
  config_name_for(program, run.config_path, sizeof run.config_path);
  if (read_program_values()) return;

  // Not beside the program: look for the bare name along the search path.
  char bare[kPathField];
  config_name_for(file_name_of(program), bare, sizeof bare);
  copy_text(run.config_path, bare);
  char found[kPathField];
  if (platform::find_on_search_path(bare, found, sizeof found)) copy_text(run.config_path, found);
  if (read_program_values()) return;
  platform::out_format("%s Cannot be opened.\n\n", run.config_path);
  end_run(kDialogueOver);
}

bool read_program_values() {
  RunContext& run = context();
  platform::File file;
  if (!file.open(run.config_path, platform::File::Mode::kText)) return false;
  TextLines lines(file);
  char* path_values[] = {run.host_config_path, run.dialogue_dir, run.callbook_dir};
  LineText value;
  LineText layout = "";
  LineText limit = "";
  for (int n = 0; n < 5 && next_value_line(lines, run.config_path, value); ++n) {
    if (n < 3) {
      take_path(path_values[n], kPathField, value, run.config_path, lines.number());
    } else {
      copy_text(n == 3 ? layout : limit, value);
    }
  }
  for (char* c = layout; *c; ++c) *c = to_upper_ascii(*c);
  run.old_layout = strcmp(layout, "OLD") == 0 ? 1 : 0;
  run.list_limit = static_cast<int16_t>(read_decimal(limit));
  return true;
}

int choose_catalogue(int language, char* dst, size_t dst_size) {
  const RunContext& run = context();
  platform::File file;
  if (!file.open(run.config_path, platform::File::Mode::kText)) {
    platform::out_format("Cannot open %s", run.config_path);
    end_run(kDialogueOver);
  }
  TextLines lines(file);
  LineText value;
  char fallback[kPathField] = "";
  // Language k is value line 6 + k.
  for (int n = 1; next_value_line(lines, run.config_path, value); ++n) {
    if (n < kFirstLanguageLine) continue;
    // Blanks before the path are passed over, unlike those of values 1 to 5.
    const char* text = lines.text();
    while (*text == ' ') ++text;
    copy_text(value, text);
    clean_value_line(value);
    if (n == kFirstLanguageLine) {
      take_path(fallback, sizeof fallback, value, run.config_path, lines.number());
    }
    if (n - kFirstLanguageLine == language) {
      take_path(dst, dst_size, value, run.config_path, lines.number());
      return 1;
    }
  }
  copy_text(dst, dst_size, fallback);
  return 0;
}

bool read_host_config(bool quiet) {
  RunContext& run = context();
  platform::File file;
  if (!file.open(run.host_config_path, platform::File::Mode::kText)) {
    if (quiet) return false;
    fail_open(run.host_config_path);
  }
  char* taken[] = {run.host_line4, run.host_dir, run.host_line11, run.host_line12};
  for (char* field : taken) field[0] = '\0';
  TextLines lines(file);
  int counted = 0;
  for (;;) {
    TextLines::Read read = lines.next();
    if (read == TextLines::Read::kEnd) return true;
    char* line = lines.text();
    bool refused = read == TextLines::Read::kTooLong;
    if (!refused && line[0] == '#') continue;
    ++counted;
    if (!refused) {
      cut_at_comment(line);
      refused = counted == 5 && strlen(line) > kLongestPathValue;
    }
    if (refused) {
      for (char* field : taken) field[0] = '\0';
      if (quiet) return false;
      print_long_line(run.host_config_path, lines.number());
      print_message(27);
      end_run(kDialogueOver);
    }
    // The quoted texts are cut to their fields: a cut text names no file.
    switch (counted) {
      case 4: copy_text(run.host_line4, line); break;
      case 5: copy_text(run.host_dir, line); break;
      case 11: copy_text(run.host_line11, line); break;
      case 12: copy_text(run.host_line12, line); break;
      default: break;
    }
  }
}

}  // namespace torvel
