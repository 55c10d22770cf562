#include "driver/config.h"

#include <cstring>

#include "run/catalogue.h"
#include "run/fatal.h"
#include "base/settings.h"
#include "run/sysop_log.h"
#include "run/user_file.h"
#include "base/text.h"
#include "platform/output.h"
#include "platform/program.h"
#include "platform/scan.h"

namespace torvel {
namespace {

constexpr int kFirstLanguageLine = 6;  // the value line of language 0

// The counted lines of the host's configuration that a run takes.
constexpr int kStationNameLine = 4;
constexpr int kHostDirLine = 5;
constexpr int kNodeNameLine = 11;
constexpr int kNodeLocationLine = 12;

using LineText = char[kLongestTextLine + 2];

// The file-name part of a path: after its last "/", "\" or drive colon.
const char* file_name_of(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  }
  return name;
}

void cut_at_comment(char* line) { line[uncommented_length(line)] = '\0'; }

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
    if (cleans_to_nothing(lines.text())) continue;  // told without a copy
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

void config_name_for(const char* program_path, char* out, size_t out_size) {
  // A cut name could be the program itself or some other file: no name then,
  // and the run goes on to the bare name along the search path.
  const size_t kExtension = 4;  // ".CFG"
  if (strlen(program_path) >= out_size) {
    out[0] = '\0';
    return;
  }
  copy_text(out, out_size, program_path);
  char* name = out + (file_name_of(out) - out);
  if (char* dot = strchr(name, '.')) *dot = '\0';
  if (strlen(out) + kExtension >= out_size) {
    out[0] = '\0';
    return;
  }
  append_text(out, out_size, ".CFG");
}

void read_program_config(const char* argv0, ProgramConfigFile& config) {
  RunContext& run = context();
  char program[kPathField];
  if (!platform::program_path(argv0, program, sizeof program)) copy_text(program, argv0);
  config_name_for(program, run.config_path, sizeof run.config_path);
  if (read_program_values(config)) return;

  // Not beside the program: look for the bare name along the search path.
  char bare[kPathField];
  config_name_for(file_name_of(program), bare, sizeof bare);
  copy_text(run.config_path, bare);
  char found[kPathField];
  if (platform::find_on_search_path(bare, found, sizeof found)) copy_text(run.config_path, found);
  if (read_program_values(config)) return;
  fail_unavailable(Failure::kCannotOpen, run.config_path);
}

bool read_program_values(ProgramConfigFile& config) {
  RunContext& run = context();
  if (!config.file.open(run.config_path, platform::File::kWholeFile)) {
    return false;
  }
  TextLines lines(config.file);
  char* path_values[] = {run.host_config_path, run.dialogue_dir, run.callbook_dir};
  LineText value;
  run.old_layout = 0;  // a value that is missing reads as empty
  run.list_limit = 0;
  for (int n = 0; n < 5 && next_value_line(lines, run.config_path, value); ++n) {
    if (n < 3) {
      take_path(path_values[n], kPathField, value, run.config_path, lines.number());
    } else if (n == 3) {
      run.old_layout = strlen(value) == 3 && to_upper_ascii(value[0]) == 'O' &&
                               to_upper_ascii(value[1]) == 'L' && to_upper_ascii(value[2]) == 'D'
                           ? 1
                           : 0;
    } else {
      run.list_limit = static_cast<int16_t>(read_decimal(value));
    }
  }
  config.list_start = config.file.tell();
  config.lines_before_list = lines.number();
  return true;
}

namespace {

// The settings a run takes, each from the first line of its key. True once
// every one has been seen.
class SettingsTaken {
 public:
  bool take(char* line) {
    RunContext& run = context();
    if (!line_limit_) {
      if (const char* value = setting_value(line, kLineLimitKey)) {
        line_limit_ = true;
        const int limit = read_sequence_limit(value);
        if (limit > 0) run.sequence_limit = static_cast<int16_t>(limit);
      }
    }
    if (!guest_language_) {
      if (const char* value = setting_value(line, kGuestLanguageKey)) {
        guest_language_ = true;
        const int language = read_guest_language(value);
        if (language >= 0) run.guest_language = static_cast<int8_t>(language);
      }
    }
    if (!usage_log_) {
      if (const char* value = setting_value(line, kUsageLogKey)) {
        usage_log_ = true;
        // Like the sysop's log: a fixed place, whole or not at all.
        // Apart from the variables every run touches (see run/fatal.cc).
        __attribute__((section(".lbss.torvel_cold"))) static char path[kPathField];
        if (names_a_fixed_place(value) && strlen(value) < sizeof path) {
          copy_text(path, value);
          run.usage_log = path;
        }
      }
    }
    if (!user_layout_) {
      if (const char* value = setting_value(line, kUserLayoutKey)) {
        user_layout_ = true;
        const UserLayout* layout = user_layout_named(value);
        run.user_layout_setting =
            layout != nullptr ? static_cast<int16_t>(layout->record_size) : -1;
      }
    }
    return line_limit_ && guest_language_ && usage_log_ && user_layout_;
  }

 private:
  bool line_limit_ = false;
  bool guest_language_ = false;
  bool usage_log_ = false;
  bool user_layout_ = false;
};

// The settings by whole lines: for a file whose lines do not all lie in the
// bytes buffered at once.
void read_settings_by_lines(ProgramConfigFile& config) {
  if (!config.file.seek(0)) return;
  TextLines lines(config.file);
  SettingsTaken taken;
  // A line too long comes in pieces; the rest of one is no line of its own.
  bool inside_long_line = false;
  for (;;) {
    const TextLines::Read read = lines.next();
    if (read == TextLines::Read::kEnd) return;
    const bool continues = inside_long_line;
    inside_long_line = read == TextLines::Read::kTooLong;
    if (continues || inside_long_line) continue;
    if (taken.take(lines.text())) return;
  }
}

// A decimal number of at most `digits` digits and nothing else, or -1.
int read_small_number(const char* value, int digits) {
  const char* end = value;
  while (is_ascii_digit(static_cast<unsigned char>(*end))) ++end;
  if (end == value || *end != '\0' || end - value > digits) return -1;
  return static_cast<int>(read_decimal(value));
}

}  // namespace

int read_sequence_limit(const char* value) {
  const int limit = read_small_number(value, 2);
  return limit >= 1 && limit <= kLargestSequenceLimit ? limit : -1;
}

int read_guest_language(const char* value) {
  const int language = read_small_number(value, 3);
  return language <= 127 ? language : -1;
}

void read_program_settings(ProgramConfigFile& config) {
  RunContext& run = context();
  run.sequence_limit = kDefaultSequenceLimit;
  run.guest_language = 0;
  run.usage_log = nullptr;
  run.user_layout_setting = 0;
  // Every run reads the settings, so they are looked for where a setting
  // must have its "=", in the bytes the configuration's one read left
  // buffered, rather than line by line.
  if (!config.file.seek(0)) return;
  const unsigned char* bytes = nullptr;
  const long got = config.file.peek(&bytes);
  if (got <= 0) return;
  if (!config.file.peek_reaches_end()) return read_settings_by_lines(config);
  const unsigned char* const end_of_file = bytes + got;
  SettingsTaken taken;
  for (const unsigned char* equals = bytes;
       (equals = platform::find_either(equals, static_cast<size_t>(end_of_file - equals), '=',
                                       platform::kCtrlZ)) != nullptr && *equals == '=';
       ++equals) {
    const unsigned char* start = equals;
    while (start > bytes && start[-1] != '\n') --start;
    const unsigned char* end = platform::find_either(
        equals, static_cast<size_t>(end_of_file - equals), '\n', platform::kCtrlZ);
    if (end == nullptr) end = end_of_file;
    char line[kLongestTextLine + 2];
    const auto length = static_cast<size_t>(end - start);
    if (length > kLongestTextLine) continue;  // a line too long is no setting
    memcpy(line, start, length);
    line[length] = '\0';
    if (taken.take(line)) return;
  }
}

CatalogueChoice choose_catalogue(ProgramConfigFile& config, int language, char* dst,
                                 size_t dst_size) {
  const RunContext& run = context();
  if (!config.file.seek(config.list_start)) {
    fail_unavailable(Failure::kCannotOpen, run.config_path);
  }
  TextLines lines(config.file, config.lines_before_list);
  LineText value;
  char fallback[kPathField] = "";
  // Language k is value line 6 + k.
  for (int n = kFirstLanguageLine; next_value_line(lines, run.config_path, value); ++n) {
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
      return CatalogueChoice::kOwnLanguage;
    }
  }
  copy_text(dst, dst_size, fallback);
  return CatalogueChoice::kFallback;
}

HostConfigRead read_host_config() {
  RunContext& run = context();
  char* taken[] = {run.station_name, run.host_dir, run.node_name, run.node_location};
  for (char* field : taken) field[0] = '\0';
  platform::File file;
  if (!file.open(run.host_config_path, platform::File::kWholeFile)) {
    return {HostConfigRead::Result::kCannotOpen};
  }
  TextLines lines(file);
  int counted = 0;
  for (;;) {
    TextLines::Read read = lines.next();
    if (read == TextLines::Read::kEnd) return {};
    char* line = lines.text();
    bool refused = read == TextLines::Read::kTooLong;
    if (!refused && line[0] == '#') continue;
    ++counted;
    if (!refused) {
      cut_at_comment(line);
      refused = counted == kHostDirLine && strlen(line) > kLongestPathValue;
    }
    if (refused) {
      for (char* field : taken) field[0] = '\0';
      return {HostConfigRead::Result::kLineTooLong, lines.number()};
    }
    // The quoted texts are cut to their fields: a cut text names no file.
    switch (counted) {
      case kStationNameLine: copy_text(run.station_name, line); break;
      case kHostDirLine: copy_text(run.host_dir, line); break;
      case kNodeNameLine: copy_text(run.node_name, line); break;
      case kNodeLocationLine: copy_text(run.node_location, line); break;
      default: break;
    }
  }
}

void report_host_config(const HostConfigRead& read) {
  const char* path = context().host_config_path;
  if (read.result == HostConfigRead::Result::kCannotOpen) fail_open(path);
  fail_refused(Failure::kLineTooLong, path, read.line);
}

}  // namespace torvel
