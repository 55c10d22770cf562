// A dialogue file of any length, read back through the store: a whole record
// decodes to one that survives a save and a second read unchanged; a file of
// another size starts the user again with a fresh record, and a record saved
// by no run of this session (bytes 2 and 3) ends the run with the file as it was.
#include <cstring>

#include "run/dialogue_record.h"
#include "run/dialogue_store.h"
#include "base/text.h"
#include "fuzz/support.h"

using namespace torvel;

namespace {

// Compares the encoded bytes rather than the structs, because padding between members could differ
// in two equal records.
bool same(const DialogueRecord& a, const DialogueRecord& b) {
  uint8_t x[kDialogueRecordSize];
  uint8_t y[kDialogueRecordSize];
  encode_dialogue_record(a, x);
  encode_dialogue_record(b, y);
  return memcmp(x, y, sizeof x) == 0;
}

// Takes the field as an array reference, so N is its real size and the search cannot run into the
// next member.
template <size_t N>
bool terminated(const char (&field)[N]) {
  return memchr(field, '\0', N) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RunContext run;
  fuzz::begin_run(run);
  const std::string path = fuzz::put_file("dialogue/Q1ABC.7", data, size);
  run.paths.set(RunPaths::kDialoguePath, path.c_str());

  // A run at the level that saved the record (the host may call again at
  // the same level), so that the save keeps bytes 2 and 3 as they were.
  const unsigned saved_by = size >= 4 ? data[2] | data[3] << 8 : 0;
  // 0: a record of an older version, which any run reads (saved again by a
  // run below 0, which keeps 0); else the run's sequence number plus 1.
  const bool ours = saved_by <= 0x8000;
  run.run_sequence = static_cast<int16_t>(!ours ? 1 : saved_by == 0 ? -1 : saved_by - 1);

  DialogueRecord first;
  const int ended = fuzz::guarded([&] { load_dialogue(first); });
  if (size != kDialogueRecordSize) {
    DialogueRecord fresh;
    fresh.saved_by = static_cast<uint16_t>(run.run_sequence + 1);
    uint8_t bytes[kDialogueRecordSize];
    encode_dialogue_record(fresh, bytes);
    fuzz::require(ended == 1 && fuzz::read_file(path) ==
                                    std::string(reinterpret_cast<const char*>(bytes), sizeof bytes),
                  "a file of another size did not start again with a fresh record");
    return 0;
  }
  if (!ours) {
    fuzz::require(ended == 0 && fuzz::read_file(path) ==
                                    std::string(reinterpret_cast<const char*>(data), size),
                  "a record of another session was read or changed");
    return 0;
  }
  fuzz::require(ended == -1, "the record was not read");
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
