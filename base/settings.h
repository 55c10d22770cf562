// The settings of the program configuration: lines of the form
//     ;key=value
// ("#key=value" too; the key in any case; blanks around the value dropped;
// the value ends where a comment starts). To the value lines they are
// comments, so older configurations, and older programs, read the file as
// before.
#pragma once

namespace torvel {

// The keys the program and torvel-host read.
inline constexpr const char* kLogKey = "log";
inline constexpr const char* kLineLimitKey = "line-limit";
inline constexpr const char* kGuestLanguageKey = "guest-language";
inline constexpr const char* kUsageLogKey = "usage-log";
inline constexpr const char* kUserLayoutKey = "user-layout";

// The value of setting `key` in line, cut in place; nullptr when the line is
// no such setting.
char* setting_value(char* line, const char* key);

// Whether line is "key=..." with one of the keys above but without the ";"
// that makes it a setting: the value lines would take it for a value.
bool is_bare_setting(const char* line);

}  // namespace torvel
