#include "platform/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/buffer_pool.h"
#include "platform/late_zeroed.h"

namespace torvel::platform {
namespace {

// A question prints a few hundred bytes: the buffer lies after the small
// variables, so that it faults in no page of its own.
TORVEL_ZEROED_LAST char g_buffer[8192];
size_t g_used = 0;
OutputSink g_sink = nullptr;
void* g_sink_context = nullptr;

void write_all(const char* data, size_t size) {
  while (size > 0) {
    ssize_t w = ::write(STDOUT_FILENO, data, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // the host has gone; nothing more can reach the user
    data += w;
    size -= static_cast<size_t>(w);
  }
}

}  // namespace

void out_write(const char* data, size_t size) {
  if (g_sink) {
    g_sink(g_sink_context, data, size);
    return;
  }
  if (g_used + size > sizeof g_buffer) {
    out_flush();
    if (size > sizeof g_buffer) {
      write_all(data, size);
      return;
    }
  }
  memcpy(g_buffer + g_used, data, size);
  g_used += size;
}

void out_text(const char* text) { out_write(text, strlen(text)); }

void out_char(char c) { out_write(&c, 1); }

size_t format_decimal(char* out, long value, int width) {
  if (width > static_cast<int>(kDecimalChars)) width = static_cast<int>(kDecimalChars);
  // Digits taken from the magnitude as unsigned, so LONG_MIN has one too.
  unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value)
                                      : static_cast<unsigned long>(value);
  int digits = 1;
  for (unsigned long rest = magnitude / 10; rest != 0; rest /= 10) ++digits;
  int used = 0;
  if (value < 0) out[used++] = '-';
  while (used + digits < width) out[used++] = '0';
  // The digits from the last, straight into their places.
  used += digits;
  char* p = out + used;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return static_cast<size_t>(used);
}

void out_decimal(long value, int width) {
  char text[kDecimalChars];
  out_write(text, format_decimal(text, value, width));
}

void out_flush() {
  if (g_used > 0) write_all(g_buffer, g_used);
  g_used = 0;
}

void set_output_sink(OutputSink sink, void* context) {
  out_flush();
  g_sink = sink;
  g_sink_context = context;
}

void exit_process(int status) {
  out_flush();
  if constexpr (kAddressSanitizer) std::exit(status);  // the leak check runs at the exit
  // Nothing is left to flush or close: _exit spares the C library's exit
  // handlers, which would touch pages the run never needed.
  _exit(status);
}

}  // namespace torvel::platform
