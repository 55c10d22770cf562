#include "run/fatal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/call_sign.h"
#include "run/catalogue.h"
#include "run/context.h"
#include "run/sysop_log.h"
#include "base/text.h"
#include "platform/late_zeroed.h"
#include "platform/host_path.h"
#include "platform/output.h"

namespace torvel {
namespace {
EndRunHook g_hook = nullptr;
const char* g_caller = nullptr;

bool is_printable(unsigned char c) { return c >= 0x20 && c <= 0x7e; }

// Who the line is about: argument 1 as it is when it has a call sign's
// shape, otherwise quoted and escaped.
void caller_for_log(char* out, size_t out_size) {
  if (!g_caller) {
    snprintf(out, out_size, "-");
  } else if (looks_like_call_sign(g_caller)) {
    snprintf(out, out_size, "%s", g_caller);
  } else {
    escape_quoted(g_caller, strlen(g_caller), out, out_size);
  }
}

// What failed, as the sysop's log names it; the last one is kept for the
// tools, whose runs end through a hook and log nothing.
// Only failing runs write it: it lies with the other cold buffers, after the
// zeroed variables every run touches, so that they share fewer pages.
TORVEL_LATE_ZEROED("torvel_cold") char g_failure[2000];

// The run's own failure line, "CALL: WHAT"; only the program writes it, so
// the run context is set. Fills g_failure with WHAT.
void describe_failure(Failure failure, const char* path, int line, char (&text)[2000]) {
  char caller[400];
  caller_for_log(caller, sizeof caller);
  int n = snprintf(text, sizeof text, "%s: ", caller);
  const int what = n;
  auto add = [&](const char* format, auto... values) {
    if (n >= 0 && static_cast<size_t>(n) < sizeof text) {
      n += snprintf(text + n, sizeof text - static_cast<size_t>(n), format, values...);
    }
  };
  switch (failure) {
    case Failure::kCannotOpen: add("cannot open %s", path); break;
    case Failure::kCannotRead: add("cannot read %s", path); break;
    case Failure::kDamagedIndex: add("damaged index %s", path); break;
    case Failure::kLineTooLong: add("%s line %d is too long", path, line); break;
    case Failure::kCallSignShape:
      // No path of it is looked at: it names no file.
      add("%s", "call sign refused for its shape (1 to 8 letters or digits, optionally - and 1 "
                "or 2 digits)");
      copy_text(g_failure, text + what);
      return;
  }
  platform::OpenFailure why;
  platform::describe_open_failure(path, why);
  // The host path tells which drive and spelling the path came to.
  if (why.host_path[0] && strcmp(why.host_path, path) != 0) add(" (%s)", why.host_path);
  switch (failure) {
    case Failure::kCannotOpen:
      if (why.reason[0]) add(": %s", why.reason);
      break;
    case Failure::kCannotRead: add("%s", ": a damaged line or a read error"); break;
    case Failure::kDamagedIndex: add("%s", ": its header or an entry cannot be used"); break;
    case Failure::kLineTooLong: add("%s", ": the run is refused"); break;
    case Failure::kCallSignShape: break;
  }
  copy_text(g_failure, text + what);
}

}  // namespace

void escape_quoted(const char* text, size_t length, char* out, size_t out_size) {
  size_t n = 0;
  out[n++] = '"';
  for (const char* c = text; c != text + length; ++c) {
    if (n + 8 >= out_size) {
      memcpy(out + n, "...", 3);
      n += 3;
      break;
    }
    auto b = static_cast<unsigned char>(*c);
    if (b == '"' || b == '\\') {
      out[n++] = '\\';
      out[n++] = static_cast<char>(b);
    } else if (is_printable(b)) {
      out[n++] = static_cast<char>(b);
    } else {
      n += static_cast<size_t>(snprintf(out + n, out_size - n, "\\%03o", b));
    }
  }
  out[n++] = '"';
  out[n] = '\0';
}

void end_run(int status) {
  if (g_hook) {
    g_hook(status);
    std::abort();  // a hook that returns would let the run go on past its end
  }
  platform::exit_process(status);
}

void set_end_run_hook(EndRunHook hook) { g_hook = hook; }

void set_failure_caller(const char* call) { g_caller = call; }

void end_failed_run(Failure failure, const char* path, int line) {
  // The user's bytes go out first: the log's work must not delay them.
  if (!g_hook) platform::out_flush();
  char text[2000];
  describe_failure(failure, path, line, text);
  if (!g_hook) (void)write_sysop_line(context().config_path(), "torvel", text);
  end_run(kDialogueOver);
}

const char* last_failure() { return g_failure; }
void forget_last_failure() { g_failure[0] = '\0'; }

void fail_unavailable(Failure failure, const char* path, int line) {
  platform::out_text(kNotAvailableText);
  end_failed_run(failure, path, line);
}

void fail_open(const char* path) {
  print_message(Message::kFailureEnd);
  end_failed_run(Failure::kCannotOpen, path);
}

void fail_refused(Failure failure, const char* path, int line) {
  print_message(Message::kFailureEnd);
  end_failed_run(failure, path, line);
}

void refuse_call_sign(const char* dialogue_path) {
  print_message(Message::kFailureEnd);
  end_failed_run(Failure::kCallSignShape, dialogue_path);
}

void fail_read(const char* path) {
  print_message(Message::kCannotRead);
  print_message(Message::kFailureEnd);
  end_failed_run(Failure::kCannotRead, path);
}

void fail_index_read(const char* path) {
  print_message(Message::kCannotRead);
  print_message(Message::kFailureEnd);
  end_failed_run(Failure::kDamagedIndex, path);
}

}  // namespace torvel
