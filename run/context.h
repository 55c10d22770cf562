// The run context: every value one run of the program works with, filled step
// by step by the set-up of the run flow and reached through one global
// reference. A field may be relied on only after the set-up step that fills it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "run/dialogue_record.h"
#include "base/path.h"

namespace torvel {

// The typed lines a dialogue may have before the callbook ends it: the
// setting ;line-limit=N of the program configuration, 1 to 99 (the host's
// sequence numbers go to 99).
inline constexpr int16_t kDefaultSequenceLimit = 50;
inline constexpr int16_t kLargestSequenceLimit = 99;

// The run's paths, one after another in one area, each as long as it is. A
// run writes a few dozen bytes of each: in fields of the longest path apiece
// they would lie a kilobyte apart, and their first bytes would touch pages of
// zeroed memory of their own. The area has room for every path at
// kPathField - 1 characters and for one more being built, so any path that
// fits a path field is held.
class RunPaths {
 public:
  enum Name : uint8_t {
    kHostConfigPath,
    kDialogueDir,   // prefix of every dialogue-file path
    kCallbookDir,   // prefix of every callbook file path
    kHostDir,       // prefix of INF.SYS and of the white pages
    kDialoguePath,
    kConfigPath,
    // The dialogue file as the run read it: its save goes through the
    // descriptor of the read only while the run's dialogue path is the same.
    kDialogueRead,
    kCount
  };

  // The path `name`; "" until it is kept. It stays where it is until the next
  // path is kept (the area is then packed when it runs short of room).
  const char* operator[](Name name) const { return area_ + start_[name]; }
  size_t length(Name name) const { return length_[name]; }

  // The path `name` becomes "" without using the area.
  void clear(Name name);
  // A copy of `text` becomes the path `name`, cut to kPathField - 1
  // characters as a path field would cut it.
  void set(Name name, const char* text);
  // The `length` bytes at text (length < kPathField) become the path `name`.
  void set(Name name, const char* text, size_t length) {
    memcpy(room(), text, length);  // the room lies apart from every path held
    keep(name, length);
  }

  // Room to build a path in place: kPathField bytes, apart from every path
  // held, so a path may be built from another. keep() then makes its first
  // `length` bytes (length < kPathField) the path `name`.
  char* room() { return area_ + kFirstStart + used_; }
  void keep(Name name, size_t length);

 private:
  // area_[0] is never written: a path not kept starts there and reads "".
  static constexpr size_t kFirstStart = 1;
  static constexpr size_t kAreaSize = kFirstStart + (kCount + 1) * kPathField;

  // Seldom needed (only paths replaced fill the area), so kept out of line.
  [[gnu::noinline, gnu::cold]] void pack();

  uint16_t start_[kCount] = {};
  uint16_t length_[kCount] = {};
  uint16_t used_ = 0;  // the bytes kept past kFirstStart, the paths replaced too
  char area_[kAreaSize] = {};
};

struct RunContext {
  int16_t list_limit = 0;              // listing pages hold list_limit - 1 entries
  int16_t old_layout = 0;              // 1: the older layout of the callbook files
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
  // Last: the run touches only the first bytes of the area, right after the
  // fields above.
  RunPaths paths;

  const char* host_config_path() const { return paths[RunPaths::kHostConfigPath]; }
  const char* dialogue_dir() const { return paths[RunPaths::kDialogueDir]; }
  const char* callbook_dir() const { return paths[RunPaths::kCallbookDir]; }
  const char* host_dir() const { return paths[RunPaths::kHostDir]; }
  const char* dialogue_path() const { return paths[RunPaths::kDialoguePath]; }
  const char* config_path() const { return paths[RunPaths::kConfigPath]; }
};

// The run's context. The entry routine sets it before anything else; tests set
// their own.
RunContext& context();
void set_context(RunContext* run);

}  // namespace torvel
