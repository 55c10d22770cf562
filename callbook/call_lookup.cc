// The call-sign lookup: a typed call sign's record in full, following
// forwarding records to the station's new call sign.
#include <cstring>

#include "callbook/datafile.h"
#include "callbook/lookups.h"
#include "driver/catalogue.h"
#include "present/display.h"

namespace torvel::callbook {
namespace {

constexpr int16_t kNotInCallbook = 30;
constexpr int16_t kForwarded = 31;

// A chain of forwarding records longer than this is taken as damaged.
constexpr int kMaxHops = 16;

int compare_call_line(const char* key, const char* line) { return compare_call_signs(key, line); }

// A forwarding record holds exactly one comma before its LF.
bool is_forwarding(const char* line) {
  int commas = 0;
  for (const char* p = line; *p != '\0' && *p != '\n'; ++p) {
    if (*p == ',') ++commas;
  }
  return commas == 1;
}

// The call sign after the comma, at most 6 characters, cut at the LF.
void forwarded_call(const char* line, char (&out)[kCallKeySize]) {
  const char* p = strchr(line, ',') + 1;
  size_t n = 0;
  while (n < kCallKeySize - 1 && p[n] != '\0' && p[n] != '\n') {
    out[n] = p[n];
    ++n;
  }
  out[n] = '\0';
}

}  // namespace

void call_sign_lookup(const char* text) {
  char followed[kMaxHops + 1][kCallKeySize];
  int hops = 0;
  char next[kCallKeySize];
  LineBuffer line;
  for (;;) {
    char key[kCallKeySize];
    if (!make_call_key(text, key)) {
      print_message(kNotInCallbook);
      return;
    }
    // A chain that comes back to a call sign it followed would never end.
    for (int i = 0; i < hops; ++i) {
      if (strcmp(followed[i], key) == 0) {
        print_message(kNotInCallbook);
        return;
      }
    }
    if (hops > kMaxHops) {
      print_message(kNotInCallbook);
      return;
    }
    memcpy(followed[hops++], key, kCallKeySize);

    DataFile data(Family::kCall);
    ScanHit hit = find_first_not_before(data, key, compare_call_line, line);
    switch (hit.result) {
      case ScanResult::kEnded:
        return;
      case ScanResult::kNotFound:
        print_message(kNotInCallbook);
        return;
      case ScanResult::kFound:
        break;
    }
    if (!is_forwarding(line)) {
      present::full_display(line);
      return;
    }
    print_message(kForwarded);
    forwarded_call(line, next);
    text = next;
  }
}

}  // namespace torvel::callbook
