#include "dialogue/dispatcher.h"

#include <cstring>

#include "run/dialogue_store.h"
#include "run/banner.h"
#include "run/catalogue.h"
#include "run/context.h"
#include "run/fatal.h"
#include "base/text.h"
#include "run/usage_log.h"
#include "callbook/browse.h"
#include "callbook/call_lookup.h"
#include "callbook/listing.h"
#include "callbook/name_lookup.h"
#include "platform/output.h"

namespace torvel::dialogue {
namespace {

// What a one-letter command does in a state.
enum class Kind : uint8_t {
  kReject,  // the unknown-command message, then the same prompt
  kHelp,    // the state's help, then the same prompt
  kEnd0,    // farewell, status 0
  kEnd2,    // farewell, status 2
  kGo,      // enter the state `to`
  kMore,    // the state's next listing page
};

struct Step {
  Kind kind;
  MenuState to = MainMenu;
};

constexpr Step rej{Kind::kReject};
constexpr Step help{Kind::kHelp};
constexpr Step end0{Kind::kEnd0};
constexpr Step end2{Kind::kEnd2};
constexpr Step more{Kind::kMore};
constexpr Step go(MenuState to) { return {Kind::kGo, to}; }

// Which typed lines a state takes as commands; the others are its data.
enum class Commands : uint8_t {
  kAlways,    // the first character decides, whatever the length
  kUpTo3,     // 0 to 3 characters; longer lines are a call sign
  kExactly1,  // 1 character; other lines (the empty one too) are data
  kUpTo1,     // 0 or 1 character; the empty line asks for more
  kNever,     // every line is data
  kZip,       // a ZIP code first, then 1-character commands
};

using DataInput = void (*)(DialogueRecord& record, const char* line);

struct State {
  Message prompt;
  Message help;
  Commands commands;
  // The columns of the transition table: "?"/"H", "A", "B", "C", "F", "M", "N", "S", "Z".
  Step on_help, on_a, on_b, on_c, on_f, on_m, on_n, on_s, on_z;
  DataInput data;
  bool empty_asks_more;
};

void call_sign_input(DialogueRecord& record, const char* line);
void surname_input(DialogueRecord& record, const char* line);
void given_name_input(DialogueRecord& record, const char* line);
void surname_gone(DialogueRecord& record);
void initial_input(DialogueRecord& record, const char* line);
void state_code_input(DialogueRecord& record, const char* line);
void city_input(DialogueRecord& record, const char* line);
void zip_input(DialogueRecord& record, const char* line);

// One row per menu state, in MenuState order: prompt, help, commands; then
// the steps for "?"/"H", "A", "B", "C", "F", "M", "N", "S", "Z"; then the data
// input and whether an empty line asks for more.
// clang-format off
constexpr State kStates[] = {
  // MainMenu
  {Message::kMainPrompt, Message::kMainHelp, Commands::kAlways,
   help, rej, end2, go(CallSignMenu), end0, end0, go(SurnameMenu), go(StateMenu), go(ZipMenu),
   nullptr, false},
  // CallSignMenu
  {Message::kCallSignPrompt, Message::kCallSignHelp, Commands::kUpTo3,
   help, rej, end2, rej, go(MainMenu), end0, go(SurnameMenu), go(StateMenu), go(ZipMenu),
   call_sign_input, false},
  // SurnameMenu
  {Message::kSurnamePrompt, Message::kSurnameHelp, Commands::kExactly1,
   help, rej, end2, go(CallSignMenu), go(MainMenu), end0, rej, go(StateMenu), go(ZipMenu),
   surname_input, false},
  // SurnameMore
  {Message::kSurnameListPrompt, Message::kSurnameListHelp, Commands::kUpTo1,
   help, more, end2, go(CallSignMenu), go(SurnameMenu), end0, go(SurnameMenu), go(StateMenu), go(ZipMenu),
   surname_input, true},
  // GivenNameMenu
  {Message::kGivenNamePrompt, Message::kGivenNameHelp, Commands::kExactly1,
   help, rej, end2, go(CallSignMenu), go(SurnameMenu), end0, go(SurnameMenu), go(StateMenu), go(ZipMenu),
   given_name_input, false},
  // GivenNameMore
  {Message::kGivenNameListPrompt, Message::kGivenNameHelp, Commands::kUpTo1,
   help, more, end2, go(CallSignMenu), go(GivenNameMenu), end0, go(SurnameMenu), go(StateMenu), go(ZipMenu),
   given_name_input, true},
  // InitialPrompt: every line is the initial
  {Message::kInitialPrompt, Message::kNone, Commands::kNever,
   rej, rej, rej, rej, rej, rej, rej, rej, rej,
   initial_input, false},
  // StateMenu
  {Message::kStatePrompt, Message::kStateHelp, Commands::kExactly1,
   help, rej, end2, go(CallSignMenu), go(MainMenu), end0, go(SurnameMenu), rej, go(ZipMenu),
   state_code_input, false},
  // CityMenu
  {Message::kCityPrompt, Message::kCityHelp, Commands::kExactly1,
   help, rej, end2, go(CallSignMenu), go(StateMenu), end0, go(SurnameMenu), go(StateMenu), go(ZipMenu),
   city_input, false},
  // CityMore
  {Message::kCityListPrompt, Message::kCityListHelp, Commands::kAlways,
   help, more, end2, go(CallSignMenu), go(CityMenu), end0, go(SurnameMenu), go(StateMenu), go(ZipMenu),
   nullptr, true},
  // ZipMenu
  {Message::kZipPrompt, Message::kZipHelp, Commands::kZip,
   help, rej, end2, go(CallSignMenu), go(MainMenu), end0, go(SurnameMenu), go(StateMenu), rej,
   zip_input, false},
  // ZipMore
  {Message::kZipListPrompt, Message::kZipListHelp, Commands::kAlways,
   help, more, end2, go(CallSignMenu), go(ZipMenu), end0, go(SurnameMenu), go(StateMenu), go(ZipMenu),
   nullptr, true},
};
// clang-format on
constexpr uint16_t kLastState = sizeof kStates / sizeof kStates[0] - 1;
static_assert(kLastState == ZipMore);

[[noreturn]] void enter(DialogueRecord& record, uint16_t state) {
  record.menu_state = state;
  save_dialogue(record);
  print_message(kStates[state].prompt);
  end_run(kDialogueGoesOn);
}

// The callbook as the run's configuration gives it.
callbook::Book book() {
  const RunContext& run = context();
  return {run.callbook_dir(), run.old_layout == 1, run.host_dir()};
}

int list_limit() { return context().list_limit; }

[[noreturn]] void enter_by_page(DialogueRecord& record, callbook::Page page, MenuState on_more,
                                MenuState on_last) {
  enter(record, page == callbook::Page::kMore ? on_more : on_last);
}

[[noreturn]] void end_dialogue(int status) {
  print_message(Message::kFarewell);
  end_run(status);
}

// The next page of the state's listing.
[[noreturn]] void page_on(DialogueRecord& record) {
  switch (record.menu_state) {
    case SurnameMore: {
      callbook::Page page = callbook::surname_list_page(book(), record, list_limit());
      record.surname[0] = '\0';
      enter_by_page(record, page, SurnameMore, SurnameMenu);
    }
    case GivenNameMore: {
      callbook::Page page = callbook::given_name_list_page(book(), record, list_limit());
      if (page == callbook::Page::kSurnameGone) surname_gone(record);
      enter_by_page(record, page, GivenNameMore, GivenNameMenu);
    }
    case CityMore:
      enter_by_page(record, callbook::state_next_page(book(), record, list_limit()), CityMore,
                    StateMenu);
    default:  // ZipMore; the table offers more nowhere else
      enter_by_page(record, callbook::zip_next_page(book(), record, list_limit()), ZipMore,
                    ZipMenu);
  }
}

[[noreturn]] void command(DialogueRecord& record, char letter) {
  const State& state = kStates[record.menu_state];
  Step step = rej;
  switch (letter) {
    case '?': case 'H': step = state.on_help; break;
    case 'A': step = state.on_a; break;
    case 'B': step = state.on_b; break;
    case 'C': step = state.on_c; break;
    case 'F': step = state.on_f; break;
    case 'M': step = state.on_m; break;
    case 'N': step = state.on_n; break;
    case 'S': step = state.on_s; break;
    case 'Z': step = state.on_z; break;
    default: break;
  }
  switch (step.kind) {
    case Kind::kReject:
      print_message(Message::kUnknownCommand);
      enter(record, record.menu_state);
    case Kind::kHelp:
      if (record.menu_state == MainMenu) print_banner_line();
      print_message(state.help);
      enter(record, record.menu_state);
    case Kind::kEnd0: end_dialogue(kDialogueOver);
    case Kind::kEnd2: end_dialogue(kDialogueLeft);
    case Kind::kGo: enter(record, step.to);
    case Kind::kMore: page_on(record);
  }
  end_run(kDialogueOver);  // every kind is handled above
}

bool is_command(Commands commands, size_t length) {
  switch (commands) {
    case Commands::kAlways: return true;
    case Commands::kUpTo3: return length <= 3;
    case Commands::kExactly1: return length == 1;
    case Commands::kUpTo1: return length <= 1;
    case Commands::kNever: return false;
    case Commands::kZip: return length == 1;
  }
  return false;
}

void call_sign_input(DialogueRecord& record, const char* line) {
  note_question(Question::kCall, callbook::call_sign_lookup(book(), line));
  enter(record, CallSignMenu);
}

void surname_input(DialogueRecord& record, const char* line) {
  copy_text(record.surname, line);
  record.given_name[0] = '\0';
  record.initial[0] = '\0';
  record.found_pos = callbook::surname_search(book(), record);
  note_question(Question::kSurname, record.found_pos != 0);
  if (record.found_pos != 0) enter(record, GivenNameMenu);
  callbook::Page page = callbook::surname_list_page(book(), record, list_limit());
  record.surname[0] = '\0';
  enter_by_page(record, page, SurnameMore, SurnameMenu);
}

// The callbook was replaced since the surname step and no longer holds the
// saved surname: the user is answered as if that surname had just been typed
// (not found, and the surname list from where it would stand), rather than
// being left under a surname with no given names.
void surname_gone(DialogueRecord& record) {
  char surname[sizeof record.surname];
  copy_text(surname, record.surname);
  surname_input(record, surname);
}

void given_name_input(DialogueRecord& record, const char* line) {
  copy_text(record.given_name, line);
  callbook::Lookup found = callbook::given_name_search(book(), record);
  if (found != callbook::Lookup::kSurnameGone) {
    note_question(Question::kGivenName, found == callbook::Lookup::kFound);
  }
  if (found == callbook::Lookup::kFound) enter(record, InitialPrompt);
  if (found == callbook::Lookup::kSurnameGone) surname_gone(record);
  callbook::Page page = callbook::given_name_list_page(book(), record, list_limit());
  if (page == callbook::Page::kSurnameGone) surname_gone(record);
  record.given_name[0] = '\0';
  enter_by_page(record, page, GivenNameMore, GivenNameMenu);
}

void initial_input(DialogueRecord& record, const char* line) {
  copy_text(record.initial, line, 1);
  const callbook::Lookup found = callbook::initial_search(book(), record);
  if (found == callbook::Lookup::kSurnameGone) surname_gone(record);
  note_question(Question::kInitial, found == callbook::Lookup::kFound);
  record.surname[0] = '\0';
  record.given_name[0] = '\0';
  record.initial[0] = '\0';
  enter(record, SurnameMenu);
}

void state_code_input(DialogueRecord& record, const char* line) {
  copy_text(record.state_code, line);
  enter(record, CityMenu);
}

void city_input(DialogueRecord& record, const char* line) {
  copy_text(record.state_key, record.state_code);
  append_text(record.state_key, line);
  const callbook::Page page = callbook::state_first_page(book(), record, list_limit());
  note_question(Question::kCity, page != callbook::Page::kNone);
  enter_by_page(record, page, CityMore, StateMenu);
}

// Reached for lines that are no 1-character command: a ZIP code or the
// no-ZIP-code message.
void zip_input(DialogueRecord& record, const char* line) {
  int64_t number = read_decimal(line);
  if (strlen(line) == 5 && number >= 0 && number <= 100000) {
    copy_text(record.zip_code, line);
    const callbook::Page page = callbook::zip_first_page(book(), record, list_limit());
    note_question(Question::kZip, page != callbook::Page::kNone);
    enter_by_page(record, page, ZipMore, ZipMenu);
  }
  print_message(Message::kNoZipCode);
  enter(record, ZipMenu);
}

}  // namespace

void dispatch(DialogueRecord& record, char* line) {
  for (char* c = line; *c; ++c) *c = to_upper_ascii(*c);
  if (record.menu_state > kLastState) end_run(kDialogueLeft);

  const State& state = kStates[record.menu_state];
  size_t length = strlen(line);
  if (state.commands == Commands::kZip && length == 5) state.data(record, line);
  if (is_command(state.commands, length)) {
    command(record, length == 0 && state.empty_asks_more ? 'A' : line[0]);
  }
  state.data(record, line);
  end_run(kDialogueOver);  // every data input enters a state itself
}

}  // namespace torvel::dialogue
