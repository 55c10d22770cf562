#include "driver/step.h"

#include <cstring>

#include "run/dialogue_store.h"
#include "run/banner.h"
#include "base/call_sign.h"
#include "run/catalogue.h"
#include "run/context.h"
#include "run/fatal.h"
#include "base/text.h"
#include "dialogue/dispatcher.h"
#include "driver/config.h"
#include "install/host_config.h"
#include "install/installation.h"
#include "run/user_record.h"
#include "platform/file.h"
#include "platform/late_zeroed.h"
#include "platform/output.h"

namespace torvel {
namespace {

constexpr int kFirstWordArgument = 5;

// Told when a catalogue lacks its own line for the end of the line limit.
constexpr char kSequenceLimitText[] =
    "The callbook dialogue ends here (line limit); start it again to go on.\n";

void print_usage() {
  platform::out_text("\n");
  print_banner_line();
  platform::out_text("\nIncorrect usage, please see doc file.\n");
  platform::out_text("\n");
}

// A host may pass the typed line's own end on its last word (a CR, an LF or
// both), and an empty line as that end alone: it is no part of any word.
void drop_line_ends(char* word) {
  size_t n = strlen(word);
  while (n > 0 && (word[n - 1] == '\r' || word[n - 1] == '\n')) --n;
  word[n] = '\0';
}

void join_words(RunContext& run, int argc, char** argv) {
  for (int i = kFirstWordArgument; i < argc; ++i) {
    if (argv[i][0] == '\0') continue;
    if (run.input_line[0] != '\0') append_text(run.input_line, " ");
    append_text(run.input_line, argv[i]);
  }
}

// Past its line limit the callbook ends, and the user is back at the host's
// prompt, not cut off from the host: status 0, with a line that says so.
[[noreturn]] void end_at_sequence_limit() {
  if (has_message(Message::kSequenceLimit)) {
    print_message(Message::kSequenceLimit);
  } else {
    platform::out_text(kSequenceLimitText);
  }
  end_run(kDialogueOver);
}

}  // namespace

void take_step(int argc, char** argv) {
  // Ahead of the other zeroed variables: a run writes the first few hundred
  // bytes of it, which then share the page of the initialised data.
  TORVEL_ZEROED_FIRST static RunContext run_context;
  set_context(&run_context);
  RunContext& run = run_context;
  platform::leave_descriptors_to_exit();
  forget_loaded_dialogue();
  set_failure_caller(argc > 1 ? argv[1] : nullptr);

  // The host always passes arguments 1 to 4; anything shorter is no host call.
  if (argc < kFirstWordArgument) {
    print_usage();
    end_run(kDialogueOver);
  }
  for (int i = 1; i < argc; ++i) drop_line_ends(argv[i]);
  run.run_sequence = static_cast<int16_t>(read_decimal(argv[2]));
  run.input_line[0] = '\0';

  ProgramConfigFile config;
  read_program_config(argv[0], config);
  read_program_settings(config, run);
  // Here, once: every lookup of the run then reads the same build.
  follow_callbook_link(run);

  // The user's language chooses the catalogue, yet the files that tell it
  // must be read before the catalogue is open, while their failures print
  // catalogue messages. So they are read first and a failure is told once the
  // catalogue is open; until then it means language 0.
  const ConfigRead host = read_host_config(run);
  const UserRecordRead user =
      host.read() ? read_user_record(argv[4], argv[1]) : UserRecordRead::kCannotOpen;
  const bool user_file_opened = user != UserRecordRead::kCannotOpen;
  // A caller the host's file does not hold is a guest.
  if (user == UserRecordRead::kNoRecord) run.user_language = run.guest_language;
  char catalogue[kPathField];
  choose_run_catalogue(config, run.user_language, catalogue, sizeof catalogue);
  config.file.close();  // its buffer is the catalogue's next
  open_catalogue(catalogue);
  if (!host.read()) report_host_config(host);
  if (!user_file_opened) {
    char user_file[kPathField];
    compose_user_file_path(user_file);
    fail_open(user_file);
  }

  compose_dialogue_path(run, argv[1]);
  if (!looks_like_call_sign(argv[1])) refuse_call_sign(run.dialogue_path());
  run.caller = argv[1];

  if (run.run_sequence == 0) {
    save_dialogue(DialogueRecord{});
    print_banner_line();
    platform::out_text("\n");
    print_message(Message::kGreeting);
    print_message(Message::kMainPrompt);
    end_run(kDialogueGoesOn);
  }
  if (run.run_sequence > run.sequence_limit) end_at_sequence_limit();

  load_dialogue(run.dialogue);
  join_words(run, argc, argv);
  dialogue::dispatch(run.dialogue, run.input_line);
}

}  // namespace torvel
