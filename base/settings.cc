#include "base/settings.h"

#include <strings.h>

#include <cstring>

namespace torvel {
namespace {

const char* after_blanks(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  return text;
}

// The text after "key=" at text, or nullptr.
const char* after_key(const char* text, const char* key) {
  const size_t n = strlen(key);
  // text[n] is read only once n characters have matched, so never past the NUL; "log" does not
  // match "logs=1".
  if (strncasecmp(text, key, n) != 0 || text[n] != '=') return nullptr;
  return text + n + 1;
}

}  // namespace

char* setting_value(char* line, const char* key) {
  char* text = const_cast<char*>(after_blanks(line));
  if (*text != ';' && *text != '#') return nullptr;
  const char* rest = after_key(text + 1, key);
  if (rest == nullptr) return nullptr;
  char* value = const_cast<char*>(after_blanks(rest));
  // The comment is cut first, so the blanks before it become trailing ones: ";log= a.txt ; old"
  // yields "a.txt".
  value[strcspn(value, ";#")] = '\0';
  size_t n = strlen(value);
  while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t' || value[n - 1] == '\n' ||
                   value[n - 1] == '\r')) {
    --n;
  }
  value[n] = '\0';
  return value;
}

bool is_bare_setting(const char* line) {
  const char* text = after_blanks(line);
  const char* const keys[] = {kLogKey, kLineLimitKey, kGuestLanguageKey, kUsageLogKey,
                             kUserLayoutKey};
  for (const char* key : keys) {
    if (after_key(text, key) != nullptr) return true;
  }
  return false;
}

}  // namespace torvel
