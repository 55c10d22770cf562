// The run context: every value one run of the program works with, filled step
// by step by the set-up of the run flow and reached through one global
// reference. A field may be relied on only after the set-up step that fills it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/dialogue_record.h"
#include "base/path.h"

namespace torvel {

// The typed lines a dialogue may have before the callbook ends it: the
// setting ;line-limit=N of the program configuration, 1 to 99 (the host's
// sequence numbers go to 99).
inline constexpr int16_t kDefaultSequenceLimit = 50;
inline constexpr int16_t kLargestSequenceLimit = 99;

struct RunContext {
  int16_t list_limit = 0;             // listing pages hold list_limit - 1 entries
  char host_config_path[kPathField] = {};
  char dialogue_dir[kPathField] = {};  // prefix of every dialogue-file path
  char callbook_dir[kPathField] = {};  // prefix of every callbook file path
  int16_t old_layout = 0;              // 1: the older layout of the callbook files
  char host_dir[kPathField] = {};      // prefix of INF.SYS and of the white pages
  char dialogue_path[kPathField] = {};
  char config_path[kPathField] = {};
  char station_name[81] = {};          // host configuration line 4, macro $c
  char node_name[81] = {};             // host configuration line 11, macro $V
  char node_location[81] = {};         // host configuration line 12, macro $O
  char user_first_name[13] = {};       // from INF.SYS (run/user_file.h), macro $I
  char user_call[9] = {};              // macro $U: a record's call, or a guest's own (8 at most)
  int8_t user_language = 0;
  char input_line[82] = {};
  DialogueRecord dialogue;
  int16_t run_sequence = 0;
  // Every field starts as 0, so that the run's context is no initialised data
  // (a page of the program file a run would fault in): the settings' reader
  // sets sequence_limit, whose default is kDefaultSequenceLimit.
  int16_t sequence_limit = 0;
  int8_t guest_language = 0;  // the language of a caller the user file does not hold
  // ;user-layout=: the user file's record size (360 or 380); 0 when no
  // setting names it (the file tells), -1 when the setting was refused.
  int16_t user_layout_setting = 0;
  // ;usage-log=PATH, or nullptr: no usage log. Held apart, so that a run
  // without one touches none of its bytes.
  const char* usage_log = nullptr;
  const char* caller = nullptr;  // argument 1, once it has a call sign's shape
};

// The run's context. The entry routine sets it before anything else; tests set
// their own.
RunContext& context();
void set_context(RunContext* run);

}  // namespace torvel
