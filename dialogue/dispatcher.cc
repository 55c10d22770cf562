#include "dialogue/dispatcher.h"

#include <cstring>

#include "callbook/lookups.h"
#include "driver/catalogue.h"
#include "driver/fatal.h"
#include "driver/run.h"
#include "driver/text.h"
#include "platform/output.h"

namespace torvel::dialogue {
namespace {

// What a one-letter command does in a state.
enum class Kind : uint8_t {
  kReject,  // message 28, then the same prompt
  kHelp,    // the state's help, then the same prompt
  kEnd0,    // farewell, status 0
  kEnd2,    // farewell, status 2
  kGo,      // enter the state `to`
  kMore,    // the state's next listing page
};

struct Step {
  Kind kind;
  uint8_t to = 0;
};

constexpr Step rej{Kind::kReject};
constexpr Step help{Kind::kHelp};
constexpr Step end0{Kind::kEnd0};
constexpr Step end2{Kind::kEnd2};
constexpr Step more{Kind::kMore};
constexpr Step go(uint8_t to) { return {Kind::kGo, to}; }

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
  int16_t prompt;
  int16_t help;  // 0: none
  Commands commands;
  // The columns of the transition table: "?"/"H", "A", "B", "C", "F", "M", "N", "S", "Z".
  Step on_help, on_a, on_b, on_c, on_f, on_m, on_n, on_s, on_z;
  DataInput data;
  bool empty_asks_more;
};

void call_sign_input(DialogueRecord& record, const char* line);
void surname_input(DialogueRecord& record, const char* line);
void given_name_input(DialogueRecord& record, const char* line);
void initial_input(DialogueRecord& record, const char* line);
void state_code_input(DialogueRecord& record, const char* line);
void city_input(DialogueRecord& record, const char* line);
void zip_input(DialogueRecord& record, const char* line);

// clang-format off
constexpr State kStates[] = {
  //  prompt help  commands            ?H    A     B     C      F      M     N      S      Z      data
  /* 0 MainMenu */      {3,  4,  Commands::kAlways,   help, rej,  end2, go(1), end0,  end0, go(2), go(7), go(10), nullptr, false},
  /* 1 CallSignMenu */  {5,  6,  Commands::kUpTo3,    help, rej,  end2, rej,   go(0), end0, go(2), go(7), go(10), call_sign_input, false},
  /* 2 SurnameMenu */   {7,  8,  Commands::kExactly1, help, rej,  end2, go(1), go(0), end0, rej,   go(7), go(10), surname_input, false},
  /* 3 SurnameMore */   {9,  10, Commands::kUpTo1,    help, more, end2, go(1), go(2), end0, go(2), go(7), go(10), surname_input, true},
  /* 4 GivenNameMenu */ {11, 12, Commands::kExactly1, help, rej,  end2, go(1), go(2), end0, go(2), go(7), go(10), given_name_input, false},
  /* 5 GivenNameMore */ {13, 12, Commands::kUpTo1,    help, more, end2, go(1), go(4), end0, go(2), go(7), go(10), given_name_input, true},
  /* 6 InitialPrompt */ {15, 0,  Commands::kNever,    rej,  rej,  rej,  rej,   rej,   rej,  rej,   rej,   rej,    initial_input, false},
  /* 7 StateMenu */     {21, 22, Commands::kExactly1, help, rej,  end2, go(1), go(0), end0, go(2), rej,   go(10), state_code_input, false},
  /* 8 CityMenu */      {23, 24, Commands::kExactly1, help, rej,  end2, go(1), go(7), end0, go(2), go(7), go(10), city_input, false},
  /* 9 CityMore */      {25, 26, Commands::kAlways,   help, more, end2, go(1), go(8), end0, go(2), go(7), go(10), nullptr, true},
  /* 10 ZipMenu */      {17, 18, Commands::kZip,      help, rej,  end2, go(1), go(0), end0, go(2), go(7), rej,    zip_input, false},
  /* 11 ZipMore */      {19, 20, Commands::kAlways,   help, more, end2, go(1), go(10), end0, go(2), go(7), go(10), nullptr, true},
};
// clang-format on
constexpr uint16_t kLastState = sizeof kStates / sizeof kStates[0] - 1;

[[noreturn]] void enter(DialogueRecord& record, uint16_t state) {
  record.menu_state = state;
  write_record(record);
  print_message(kStates[state].prompt);
  end_run(kDialogueGoesOn);
}

[[noreturn]] void enter_by_result(DialogueRecord& record, int result, uint16_t on_1, uint16_t on_0) {
  enter(record, result == 1 ? on_1 : on_0);
}

[[noreturn]] void end_dialogue(int status) {
  print_message(16);
  end_run(status);
}

// The next page of the state's listing.
[[noreturn]] void page_on(DialogueRecord& record) {
  switch (record.menu_state) {
    case SurnameMore: {
      int result = callbook::surname_list_page(record);
      record.surname[0] = '\0';
      enter_by_result(record, result, SurnameMore, SurnameMenu);
    }
    case GivenNameMore:
      enter_by_result(record, callbook::given_name_list_page(record), GivenNameMore, GivenNameMenu);
    case CityMore:
      enter_by_result(record, callbook::state_next_page(record), CityMore, StateMenu);
    default:  // ZipMore; the table offers more nowhere else
      enter_by_result(record, callbook::zip_next_page(record), ZipMore, ZipMenu);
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
      print_message(28);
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
  callbook::call_sign_lookup(line);
  enter(record, CallSignMenu);
}

void surname_input(DialogueRecord& record, const char* line) {
  copy_text(record.surname, line);
  record.given_name[0] = '\0';
  record.initial[0] = '\0';
  record.found_pos = callbook::surname_search(record);
  if (record.found_pos != 0) enter(record, GivenNameMenu);
  int result = callbook::surname_list_page(record);
  record.surname[0] = '\0';
  enter_by_result(record, result, SurnameMore, SurnameMenu);
}

void given_name_input(DialogueRecord& record, const char* line) {
  copy_text(record.given_name, line);
  if (callbook::given_name_search(record) == 1) enter(record, InitialPrompt);
  int result = callbook::given_name_list_page(record);
  record.given_name[0] = '\0';
  enter_by_result(record, result, GivenNameMore, GivenNameMenu);
}

void initial_input(DialogueRecord& record, const char* line) {
  copy_text(record.initial, line, 1);
  callbook::initial_search(record);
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
  enter_by_result(record, callbook::state_first_page(record), CityMore, StateMenu);
}

// Reached for lines that are no 1-character command: a ZIP code or message 34.
void zip_input(DialogueRecord& record, const char* line) {
  int64_t number = read_decimal(line);
  if (strlen(line) == 5 && number >= 0 && number <= 100000) {
    copy_text(record.zip_code, line);
    enter_by_result(record, callbook::zip_first_page(record), ZipMore, ZipMenu);
  }
  print_message(34);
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
