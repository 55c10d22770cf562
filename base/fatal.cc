#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/catalogue.h"
#include "base/context.h"
#include "base/sysop_log.h"
#include "platform/log.h"
#include "platform/output.h"

namespace torvel {
namespace {
EndRunHook g_hook = nullptr;
const char* g_caller = nullptr;

// The run's own failure line; only the program writes it, so the run context
// is set.
void log_failure(Failure failure, const char* path, int line) {
  platform::OpenFailure why;
  platform::describe_open_failure(path, why);
  char text[1600];
  int n = snprintf(text, sizeof text, "%s: ", g_caller ? g_caller : "-");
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
  }
  // The host path tells which drive and spelling the path came to.
  if (why.host_path[0] && strcmp(why.host_path, path) != 0) add(" (%s)", why.host_path);
  switch (failure) {
    case Failure::kCannotOpen:
      if (why.reason[0]) add(": %s", why.reason);
      break;
    case Failure::kCannotRead: add("%s", ": a damaged line or a read error"); break;
    case Failure::kDamagedIndex: add("%s", ": its header or an entry cannot be used"); break;
    case Failure::kLineTooLong: add("%s", ": the run is refused"); break;
  }
  (void)write_sysop_line(context().config_path, "torvel", text);
}

}  // namespace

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
  if (!g_hook) {
    // The user's bytes go out first: the log's work must not delay them.
    platform::out_flush();
    log_failure(failure, path, line);
  }
  end_run(kDialogueOver);
}

void fail_open(const char* path) {
  platform::out_format("%s ", path);
  print_message(Message::kCannotOpen);
  print_message(Message::kFailureEnd);
  end_failed_run(Failure::kCannotOpen, path);
}

void fail_read(const char* path) {
  print_message(Message::kCannotRead);
  print_message(Message::kFailureEnd);
  end_failed_run(Failure::kCannotRead, path);
}

void fail_index_read(const char* path) {
  print_message(Message::kCannotRead);
  platform::out_format("%s \n", path);
  print_message(Message::kFailureEnd);
  end_failed_run(Failure::kDamagedIndex, path);
}

}  // namespace torvel
