#include "base/fatal.h"

#include <cstdlib>

#include "base/catalogue.h"
#include "platform/output.h"

namespace torvel {
namespace {
EndRunHook g_hook = nullptr;
}

void end_run(int status) {
  if (g_hook) {
    g_hook(status);
    std::abort();  // a hook that returns would let the run go on past its end
  }
  platform::exit_process(status);
}

void set_end_run_hook(EndRunHook hook) { g_hook = hook; }

void fail_open(const char* path) {
  platform::out_format("%s ", path);
  print_message(Message::kCannotOpen);
  print_message(Message::kFailureEnd);
  end_run(kDialogueOver);
}

void fail_read() {
  print_message(Message::kCannotRead);
  print_message(Message::kFailureEnd);
  end_run(kDialogueOver);
}

void fail_index_read(const char* path) {
  print_message(Message::kCannotRead);
  platform::out_format("%s \n", path);
  print_message(Message::kFailureEnd);
  end_run(kDialogueOver);
}

}  // namespace torvel
