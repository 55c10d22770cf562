#include "driver/run.h"

#include <cstring>

#include "driver/catalogue.h"
#include "driver/config.h"
#include "driver/context.h"
#include "driver/fatal.h"
#include "driver/text.h"
#include "driver/user_record.h"
#include "platform/file.h"
#include "platform/output.h"

namespace torvel {
namespace {

constexpr int kFirstWordArgument = 5;
constexpr int16_t kSequenceLimit = 50;

// Argument 1 becomes a file name, so only the shape of a call sign with an
// optional SSID may reach the file system: 1 to 8 letters or digits, then
// optionally "-" and 1 or 2 digits.
bool looks_like_call_sign(const char* text) {
  size_t n = 0;
  while (is_ascii_letter(static_cast<unsigned char>(text[n])) ||
         is_ascii_digit(static_cast<unsigned char>(text[n]))) {
    ++n;
  }
  if (n < 1 || n > 8) return false;
  if (text[n] == '\0') return true;
  if (text[n] != '-') return false;
  size_t digits = 0;
  while (is_ascii_digit(static_cast<unsigned char>(text[n + 1 + digits]))) ++digits;
  return digits >= 1 && digits <= 2 && text[n + 1 + digits] == '\0';
}

void print_usage() {
  platform::out_text("\n");
  print_banner_line();
  platform::out_text("\nIncorrect usage, please see doc file.\n");
  platform::out_text("\n");
}

void build_dialogue_path(RunContext& run, const char* call) {
  copy_text(run.dialogue_path, run.dialogue_dir);
  size_t at = strlen(run.dialogue_path);
  copy_text(run.dialogue_path + at, sizeof run.dialogue_path - at, call);
  for (char* c = run.dialogue_path + at; *c; ++c) {
    if (*c == '-') *c = '.';
  }
}

}  // namespace

void print_banner_line() { platform::out_format("TORVEL.EXE Version %s\n", version_text); }

void run(int argc, char** argv, Dispatcher dispatch) {
  static RunContext run_context;
  set_context(&run_context);
  RunContext& run = run_context;
  copy_text(version_text, kVersion);
  platform::leave_descriptors_to_exit();

  // The host always passes arguments 1 to 4; anything shorter is no host call.
  if (argc < kFirstWordArgument) {
    print_usage();
    end_run(kDialogueOver);
  }
  run.run_sequence = static_cast<int16_t>(read_decimal(argv[2]));
  run.input_line[0] = '\0';

  read_program_config(argv[0]);

  // The user's language chooses the catalogue, yet the files that tell it are
  // read only after the catalogue is open (their failures print catalogue
  // messages). So they are read quietly first; a failure there means
  // language 0, and the steps below then report it.
  bool host_config_read = read_host_config(/*quiet=*/true);
  int user_record_read = host_config_read ? read_user_record(argv[4], /*quiet=*/true) : -1;
  char catalogue[kPathField];
  choose_catalogue(run.user_language, catalogue, sizeof catalogue);
  open_catalogue(catalogue);
  if (!host_config_read) read_host_config();
  if (user_record_read < 0) read_user_record(argv[4]);

  build_dialogue_path(run, argv[1]);
  if (!looks_like_call_sign(argv[1])) fail_open(run.dialogue_path);

  if (run.run_sequence == 0) {
    write_fresh_record();
    print_message(3);
    end_run(kDialogueGoesOn);
  }
  if (run.run_sequence > kSequenceLimit) end_run(kDialogueLeft);

  read_record(run.dialogue);
  for (int i = kFirstWordArgument; i < argc; ++i) {
    if (i > kFirstWordArgument) append_text(run.input_line, " ");
    append_text(run.input_line, argv[i]);
  }
  dispatch(run.dialogue, run.input_line);
  end_run(kDialogueOver);  // the dispatcher ends the run itself; this is never reached
}

}  // namespace torvel
