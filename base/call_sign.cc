#include "base/call_sign.h"

namespace torvel {

bool dialogue_file_name(const char* call, char* out, size_t out_size) {
  if (out_size == 0) return false;
  out[0] = '\0';
  if (out_size < kLongestDialogueName + 1 || !looks_like_call_sign(call)) return false;
  size_t n = 0;
  for (; call[n] != '\0' && call[n] != '-'; ++n) out[n] = call[n];
  if (call[n] == '-') {
    int ssid = 0;
    for (const char* d = call + n + 1; *d; ++d) ssid = ssid * 10 + (*d - '0');
    if (ssid >= 10) {
      out[n++] = '.';
      out[n++] = static_cast<char>('0' + ssid / 10);
      out[n++] = static_cast<char>('0' + ssid % 10);
    } else if (ssid > 0) {
      out[n++] = '.';
      out[n++] = static_cast<char>('0' + ssid);
    }
  }
  out[n] = '\0';
  return true;
}

}  // namespace torvel
