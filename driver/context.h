// The run context: every value one run of the program works with, filled step
// by step by the set-up of the run flow and reached through one global
// reference. A field may be relied on only after the set-up step that fills it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/dialogue_record.h"

namespace torvel {

// Paths are composed by plain concatenation of a prefix and a file name; their
// fields are sized for real paths, well beyond what the configuration's line
// pieces can deliver.
inline constexpr size_t kPathField = 1024;

struct RunContext {
  int16_t list_limit = 0;             // listing pages hold list_limit - 1 entries
  char host_config_path[kPathField] = {};
  char dialogue_dir[kPathField] = {};  // prefix of every dialogue-file path
  char callbook_dir[kPathField] = {};  // prefix of every callbook file path
  int16_t old_layout = 0;              // 1: the older layout of the callbook files
  char host_dir[kPathField] = {};      // prefix of INF.SYS and of the white pages
  char dialogue_path[kPathField] = {};
  char config_path[kPathField] = {};
  char host_line4[81] = {};            // macro $c
  char host_line11[81] = {};           // macro $V
  char host_line12[81] = {};           // macro $O
  char user_text139[13] = {};          // macro $I
  char user_call[7] = {};              // macro $U
  int8_t user_language = 0;
  char input_line[82] = {};
  DialogueRecord dialogue;
  int16_t run_sequence = 0;
};

// The run's context. The entry routine sets it before anything else; tests set
// their own.
RunContext& context();
void set_context(RunContext* run);

inline constexpr size_t kVersionField = 8;
extern char version_text[kVersionField];
inline constexpr const char* kVersion = "0.04";

}  // namespace torvel
