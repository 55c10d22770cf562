#include "install/program_config.h"

#include <cstring>

#include "base/settings.h"
#include "base/text.h"
#include "platform/late_zeroed.h"
#include "platform/scan.h"
#include "run/sysop_log.h"
#include "run/text_lines.h"
#include "run/user_file.h"

namespace torvel {
namespace {

constexpr int kFirstLanguageLine = 6;  // the value line of language 0

enum class ValueLine { kValue, kEnd, kTooLong };

// The next value line of the program configuration, cleaned where it lies:
// a line that is not empty once cleaned. The values and the language list
// both count by this one rule.
ValueLine next_value_line(LinesInPlace& lines, LineText& value) {
  for (;;) {
    switch (lines.next()) {
      case TextLines::Read::kEnd: return ValueLine::kEnd;
      case TextLines::Read::kTooLong: return ValueLine::kTooLong;
      case TextLines::Read::kLine: break;
    }
    value = cleaned_value(lines.uncommented());
    if (value.length > 0) return ValueLine::kValue;
  }
}

// A path value is taken whole or not at all.
bool is_path_value(LineText value, size_t field_size) {
  return value.length <= kLongestPathValue && value.length < field_size;
}

bool take_path(char* field, size_t field_size, LineText value) {
  if (!is_path_value(value, field_size)) return false;
  memcpy(field, value.text, value.length);
  field[value.length] = '\0';
  return true;
}

// The list limit's number, read from a copy that ends where the value does.
// A value longer than a number's digits is copied apart, so that the
// common frame stays small.
[[gnu::noinline]] int64_t read_long_number(LineText value) {
  char text[kLongestTextLine + 1];
  memcpy(text, value.text, value.length);
  text[value.length] = '\0';
  return read_decimal(text);
}

int64_t read_number(LineText value) {
  char text[32];
  if (value.length >= sizeof text) return read_long_number(value);
  memcpy(text, value.text, value.length);
  text[value.length] = '\0';
  return read_decimal(text);
}

ConfigRead refused_line(int line) { return {ConfigRead::Result::kLineTooLong, line}; }

}  // namespace

ConfigRead read_program_values(ProgramConfigFile& config, RunContext& run) {
  if (!config.file.open(run.config_path(), platform::File::kWholeFile)) {
    return {ConfigRead::Result::kCannotOpen};
  }
  LinesInPlace lines(config.file);
  constexpr RunPaths::Name kPathValues[] = {RunPaths::kHostConfigPath, RunPaths::kDialogueDir,
                                            RunPaths::kCallbookDir};
  run.old_layout = 0;  // a value that is missing reads as empty
  run.list_limit = 0;
  for (int n = 0; n < 5; ++n) {
    LineText value;
    const ValueLine got = next_value_line(lines, value);
    if (got == ValueLine::kEnd) break;
    if (got == ValueLine::kTooLong) return refused_line(lines.number());
    config.value_line[n] = lines.number();
    if (n < 3) {
      if (!is_path_value(value, kPathField)) return refused_line(lines.number());
      run.paths.set(kPathValues[n], value.text, value.length);
    } else if (n == 3) {
      const char* v = value.text;
      run.old_layout = value.length == 3 && to_upper_ascii(v[0]) == 'O' &&
                               to_upper_ascii(v[1]) == 'L' && to_upper_ascii(v[2]) == 'D'
                           ? 1
                           : 0;
    } else {
      run.list_limit = static_cast<int16_t>(read_number(value));
    }
  }
  config.list_start = config.file.tell();
  config.lines_before_list = lines.number();
  return {};
}

namespace {

// The settings a run takes, each from the first line of its key. True once
// every one has been seen.
class SettingsTaken {
 public:
  explicit SettingsTaken(RunContext& run) : run_(run) {}

  bool take(char* line) {
    if (!line_limit_) {
      if (const char* value = setting_value(line, kLineLimitKey)) {
        line_limit_ = true;
        const int limit = read_sequence_limit(value);
        if (limit > 0) run_.sequence_limit = static_cast<int16_t>(limit);
      }
    }
    if (!guest_language_) {
      if (const char* value = setting_value(line, kGuestLanguageKey)) {
        guest_language_ = true;
        const int language = read_guest_language(value);
        if (language >= 0) run_.guest_language = static_cast<int8_t>(language);
      }
    }
    if (!usage_log_) {
      if (const char* value = setting_value(line, kUsageLogKey)) {
        usage_log_ = true;
        // Like the sysop's log: a fixed place, whole or not at all.
        // Apart from the variables every run touches (see run/fatal.cc).
        TORVEL_LATE_ZEROED("torvel_cold") static char path[kPathField];
        if (names_a_fixed_place(value) && strlen(value) < sizeof path) {
          copy_text(path, value);
          run_.usage_log = path;
        }
      }
    }
    if (!user_layout_) {
      if (const char* value = setting_value(line, kUserLayoutKey)) {
        user_layout_ = true;
        const UserLayout* layout = user_layout_named(value);
        run_.user_layout_setting =
            layout != nullptr ? static_cast<int16_t>(layout->record_size) : -1;
      }
    }
    return line_limit_ && guest_language_ && usage_log_ && user_layout_;
  }

 private:
  RunContext& run_;
  bool line_limit_ = false;
  bool guest_language_ = false;
  bool usage_log_ = false;
  bool user_layout_ = false;
};

// The settings by whole lines: for a file whose lines do not all lie in the
// bytes buffered at once. Apart, as the next, so that the common run's frame
// holds no line of the longest.
[[gnu::noinline]] void read_settings_by_lines(ProgramConfigFile& config, RunContext& run) {
  if (!config.file.seek(0)) return;
  TextLines lines(config.file);
  SettingsTaken taken(run);
  int line = 0;
  while (next_fitting_line(lines, line)) {
    if (taken.take(lines.text())) return;
  }
}

// The line of a setting's "=", of `length` bytes at start, taken from a copy
// (setting_value cuts the value in place); true once every setting is seen.
[[gnu::noinline]] bool take_setting_line(SettingsTaken& taken, const unsigned char* start,
                                         size_t length) {
  char line[kLongestTextLine + 2];
  memcpy(line, start, length);
  line[length] = '\0';
  return taken.take(line);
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

void read_program_settings(ProgramConfigFile& config, RunContext& run) {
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
  if (!config.file.peek_reaches_end()) return read_settings_by_lines(config, run);
  const unsigned char* const end_of_file = bytes + got;
  SettingsTaken taken(run);
  for (const unsigned char* equals = bytes;
       (equals = platform::find_either(equals, static_cast<size_t>(end_of_file - equals), '=',
                                       platform::kCtrlZ)) != nullptr && *equals == '=';
       ++equals) {
    const unsigned char* start = equals;
    while (start > bytes && start[-1] != '\n') --start;
    const unsigned char* end = platform::find_either(
        equals, static_cast<size_t>(end_of_file - equals), '\n', platform::kCtrlZ);
    if (end == nullptr) end = end_of_file;
    const auto length = static_cast<size_t>(end - start);
    if (length > kLongestTextLine) continue;  // a line too long is no setting
    if (take_setting_line(taken, start, length)) return;
  }
}

CatalogueChoice choose_catalogue(ProgramConfigFile& config, int language, char* dst,
                                 size_t dst_size) {
  using Result = CatalogueChoice::Result;
  if (!config.file.seek(config.list_start)) return {Result::kCannotRead};
  LinesInPlace lines(config.file, config.lines_before_list);
  // Not zeroed ahead: only the path's bytes are written, and only they are copied.
  char fallback[kPathField];
  fallback[0] = '\0';
  size_t fallback_length = 0;
  // Language k is value line 6 + k.
  for (int n = kFirstLanguageLine;; ++n) {
    LineText value;
    const ValueLine got = next_value_line(lines, value);
    if (got == ValueLine::kEnd) break;
    if (got == ValueLine::kTooLong) return {Result::kLineTooLong, lines.number()};
    // Blanks before the path are passed over, unlike those of values 1 to 5.
    LineText line = lines.uncommented();
    while (line.length > 0 && line.text[0] == ' ') {
      ++line.text;
      --line.length;
    }
    value = cleaned_value(line);
    if (n == kFirstLanguageLine) {
      if (!take_path(fallback, sizeof fallback, value)) return {Result::kLineTooLong, lines.number()};
      fallback_length = value.length;
    }
    if (n - kFirstLanguageLine == language) {
      if (!take_path(dst, dst_size, value)) return {Result::kLineTooLong, lines.number()};
      return {Result::kOwnLanguage};
    }
  }
  if (dst_size > 0) {  // cut to dst, as a copy of the text would be
    const size_t length = fallback_length < dst_size - 1 ? fallback_length : dst_size - 1;
    memcpy(dst, fallback, length);
    dst[length] = '\0';
  }
  return {Result::kFallback};
}

}  // namespace torvel
