#include "driver/config.h"

#include <cstring>

#include "driver/context.h"
#include "driver/fatal.h"
#include "driver/text.h"
#include "platform/file.h"
#include "platform/output.h"
#include "platform/program.h"

namespace torvel {
namespace {

constexpr size_t kValuePiece = 80;      // program configuration, values 1 to 5
constexpr size_t kLanguagePiece = 255;  // program configuration, language list
constexpr size_t kHostPiece = 254;      // host configuration
constexpr int kFirstLanguageLine = 6;

// The file-name part of a path: after its last "/", "\" or drive colon.
const char* file_name_of(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  }
  return name;
}

void cut_at_comment(char* line) { line[strcspn(line, "\n;#")] = '\0'; }

}  // namespace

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
  char* text_values[] = {run.host_config_path, run.dialogue_dir, run.callbook_dir};
  char layout[kValuePiece + 1] = "";
  char limit[kValuePiece + 1] = "";
  int value = 0;
  char piece[kValuePiece + 1];
  while (value < 5 && file.read_piece(piece, kValuePiece) > 0) {
    clean_value_line(piece);
    if (piece[0] == '\0') continue;
    if (value < 3) {
      copy_text(text_values[value], kPathField, piece);
    } else if (value == 3) {
      copy_text(layout, piece);
    } else {
      copy_text(limit, piece);
    }
    ++value;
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
  char fallback[kLanguagePiece + 1] = "";
  char piece[kLanguagePiece + 1];
  int counted = 0;
  int counter = 0;
  while (file.read_piece(piece, kLanguagePiece) > 0) {
    const char* text = piece;
    while (*text == ' ') ++text;
    if (*text == '#' || *text == ';' || *text == '\n') continue;
    ++counted;
    if (counted < kFirstLanguageLine) continue;
    if (counted == kFirstLanguageLine) {
      if (language == 0) {
        copy_text(dst, dst_size, text);
        return 1;
      }
      copy_text(fallback, text);
      continue;
    }
    if (++counter == language) {
      copy_text(dst, dst_size, text);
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
  run.host_line4[0] = run.host_dir[0] = run.host_line11[0] = run.host_line12[0] = '\0';
  char piece[kHostPiece + 1];
  int line = 0;
  while (file.read_piece(piece, kHostPiece) > 0) {
    if (piece[0] == '#') continue;
    ++line;
    cut_at_comment(piece);
    switch (line) {
      case 4: copy_text(run.host_line4, piece); break;
      case 5: copy_text(run.host_dir, piece); break;
      case 11: copy_text(run.host_line11, piece); break;
      case 12: copy_text(run.host_line12, piece); break;
      default: break;
    }
  }
  return true;
}

}  // namespace torvel
