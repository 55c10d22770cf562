// A dialogue file of any length, read back through the store: a record's
// worth decodes to a record that must survive a save and a second read
// unchanged; any other length is no place, and the user starts again from a
// fresh record that reads back.
#include <cstring>

#include "run/dialogue_record.h"
#include "run/dialogue_store.h"
#include "base/text.h"
#include "fuzz/support.h"

using namespace torvel;

namespace {

bool same(const DialogueRecord& a, const DialogueRecord& b) {
  uint8_t x[kDialogueRecordSize];
  uint8_t y[kDialogueRecordSize];
  encode_dialogue_record(a, x);
  encode_dialogue_record(b, y);
  return memcmp(x, y, sizeof x) == 0;
}

template <size_t N>
bool terminated(const char (&field)[N]) {
  return memchr(field, '\0', N) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RunContext run;
  fuzz::begin_run(run);
  const std::string path = fuzz::put_file("dialogue/Q1ABC.7", data, size);
  copy_text(run.dialogue_path, path.c_str());

  DialogueRecord first;
  if (size != kDialogueRecordSize) {
    fuzz::require(fuzz::guarded([&] { load_dialogue(first); }) == 1,
                  "a file of another size than a record's was taken as a place");
    forget_loaded_dialogue();
    DialogueRecord fresh;
    fuzz::require(fuzz::guarded([&] { load_dialogue(fresh); }) == -1,
                  "the fresh record was not read");
    forget_loaded_dialogue();
    return 0;
  }
  fuzz::require(fuzz::guarded([&] { load_dialogue(first); }) == -1, "the record was not read");
  fuzz::require(terminated(first.zip_code) && terminated(first.surname) &&
                    terminated(first.initial) && terminated(first.given_name) &&
                    terminated(first.state_code) && terminated(first.state_key),
                "a text field without its terminator");

  fuzz::require(fuzz::guarded([&] { save_dialogue(first); }) == -1, "the record was not saved");
  DialogueRecord again;
  fuzz::require(fuzz::guarded([&] { load_dialogue(again); }) == -1, "the record was not read back");
  fuzz::require(same(first, again), "a saved record reads back otherwise");
  return 0;
}
