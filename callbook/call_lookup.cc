#include "callbook/call_lookup.h"

#include <cstring>

#include "run/catalogue.h"
#include "callbook/datafile.h"
#include "callbook/full_record.h"
#include "platform/scan.h"
#include "record/record.h"

namespace torvel::callbook {
namespace {

// A chain of forwarding records longer than this is taken as damaged.
constexpr int kMaxHops = 16;

// The call-sign order reads six characters at most, NULs past the line's end
// (a line holds no NUL, so one of six characters or more is read where it lies).
int compare_call_line(const char* key, record::LineText line) {
  if (line.size >= record::kCallSignChars) return compare_call_signs(key, line.chars);
  char call[record::kCallSignChars + 1] = {};
  memcpy(call, line.chars, line.size < record::kCallSignChars ? line.size : record::kCallSignChars);
  return compare_call_signs(key, call);
}

// A forwarding record holds exactly one comma before its LF. The commas are
// counted a block at a time, and no further than a second one.
bool is_forwarding(const char* line) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  const size_t end = platform::span_until(bytes, strlen(line), '\n');
  int commas = 0;
  platform::for_each_equal(bytes, end, ',', [&](size_t) { return ++commas < 2; });
  return commas == 1;
}

// The call sign after the comma, at most 6 characters, cut at the LF.
void forwarded_call(const char* line, char (&out)[kCallKeySize]) {
  static_assert(record::kForwardTargetChars == kCallKeySize - 1);
  const char* p = strchr(line, ',') + 1;
  size_t n = 0;
  while (n < record::kForwardTargetChars && p[n] != '\0' && p[n] != '\n') {
    out[n] = p[n];
    ++n;
  }
  out[n] = '\0';
}

}  // namespace

CallFound find_call_record(const Book& book, const char* text, LineBuffer& line,
                           ForwardSeen on_forward, void* context) {
  char followed[kMaxHops + 1][kCallKeySize];
  CallFound found;
  for (;;) {
    char key[kCallKeySize];
    if (!make_call_key(text, key)) {
      found.result = ScanResult::kNotFound;
      return found;
    }
    // A chain that comes back to a call sign it followed would never end.
    for (int i = 0; i < found.hops; ++i) {
      if (strcmp(followed[i], key) == 0) {
        found.result = ScanResult::kNotFound;
        return found;
      }
    }
    if (found.hops > kMaxHops) {
      found.result = ScanResult::kNotFound;
      return found;
    }
    memcpy(followed[found.hops], key, kCallKeySize);

    DataFile data(book, Family::kCall);
    ScanHit hit = find_first_not_before(data, key, compare_call_line, line);
    if (hit.result != ScanResult::kFound || !is_forwarding(line)) {
      found.result = hit.result;
      return found;
    }
    if (on_forward != nullptr) on_forward(context);
    ++found.hops;
    forwarded_call(line, found.forwarded_to);
    text = found.forwarded_to;
  }
}

bool call_sign_lookup(const Book& book, const char* text) {
  LineBuffer line;
  const CallFound found = find_call_record(book, text, line, [](void*) {
    print_message(Message::kCallSignChanged);
  });
  switch (found.result) {
    case ScanResult::kEnded:
      return false;
    case ScanResult::kNotFound:
      print_message(Message::kNotInCallbook);
      return false;
    case ScanResult::kFound:
      break;
  }
  show_full_record(book, line);
  return true;
}

}  // namespace torvel::callbook
