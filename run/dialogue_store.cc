#include "run/dialogue_store.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "platform/file.h"
#include "platform/output.h"
#include "platform/save.h"
#include "run/catalogue.h"
#include "run/context.h"
#include "run/fatal.h"
#include "run/sysop_log.h"

namespace torvel {
namespace {

// The record read by this run stays open, so the save writes through the
// same descriptor (one open a run); the run's kDialogueRead path tells that
// the save is for the file read.
platform::File g_read;

// Told when a catalogue lacks its own line for a lost place.
constexpr char kPlaceLostText[] =
    "Your place in the callbook was lost; you are back at the main menu.\n";

// A file of another size was never saved by this program (one emptied or
// written through the host's shell, say): its bytes are no place to go on
// from. The user is told and starts again at the main menu, and the sysop's
// log names the file, so the fault is neither silent nor a wrong answer.
[[noreturn]] void start_again(const char* path, int64_t size) {
  if (has_message(Message::kPlaceLost)) {
    print_message(Message::kPlaceLost);
  } else {
    platform::out_text(kPlaceLostText);
  }
  platform::out_flush();
  char text[2 * kPathField + 200];
  const char* caller = context().caller ? context().caller : "-";
  snprintf(text, sizeof text,
           "%s: dialogue file %s is %" PRId64 " bytes, not %zu, so it holds no place: the user "
           "starts again at the main menu",
           caller, path, size, kDialogueRecordSize);
  (void)write_sysop_line(context().config_path(), "torvel", text);
  save_dialogue(DialogueRecord{});
  print_message(Message::kMainPrompt);
  end_run(kDialogueGoesOn);
}

constexpr char kStartedElsewhereText[] =
    "The callbook was started in another session of yours; this one ends here.\n";

[[noreturn]] void end_as_started_elsewhere() {
  if (has_message(Message::kStartedElsewhere)) {
    print_message(Message::kStartedElsewhere);
  } else {
    platform::out_text(kStartedElsewhereText);
  }
  end_run(kDialogueOver);
}

// The sequence number of this run as a record keeps it: plus 1, so that the
// start's record (sequence 0) is told from one of an older version (0),
// which no run is held to; 0 for a number below 0.
uint16_t saved_by_this_run() {
  const int16_t sequence = context().run_sequence;
  return sequence >= 0 ? static_cast<uint16_t>(sequence + 1) : 0;
}

}  // namespace

void load_dialogue(DialogueRecord& into) {
  RunPaths& paths = context().paths;
  const char* path = paths[RunPaths::kDialoguePath];
  // The whole file, so that the save knows whether to cut it.
  if (!g_read.open(path, platform::File::kWholeFile, platform::File::Links::kRefuse,
                   platform::File::Access::kReadWrite)) {
    fail_open(path);
  }
  paths.set(RunPaths::kDialogueRead, path, paths.length(RunPaths::kDialoguePath));
  path = paths[RunPaths::kDialoguePath];  // keeping a path may have moved the others
  uint8_t bytes[kDialogueRecordSize];
  long got = g_read.read(bytes, sizeof bytes);
  int64_t size = g_read.length();
  if (size < 0) size = got > 0 ? got : 0;
  g_read.release_buffer();  // for the callbook's files; the save needs none
  if (size != static_cast<int64_t>(kDialogueRecordSize)) start_again(path, size);
  into = decode_dialogue_record(bytes, got > 0 ? static_cast<size_t>(got) : 0);
  // Each run of one session comes with the sequence number after the last,
  // or the same one again (a host may call again at the same level); a
  // record saved at another was saved by a session started since.
  // A start's record counts too: a session whose start came after this
  // one's last line has the place.
  if (into.saved_by == 0) return;
  const int saved_at = into.saved_by - 1, now = context().run_sequence;
  if (saved_at != now && saved_at + 1 != now) end_as_started_elsewhere();
}

void save_dialogue(const DialogueRecord& record) {
  const char* path = context().dialogue_path();
  DialogueRecord marked = record;
  marked.saved_by = saved_by_this_run();
  uint8_t bytes[kDialogueRecordSize];
  encode_dialogue_record(marked, bytes);
  // Through the descriptor only while the name still leads to the file read
  // (a sysop may have moved or removed it meanwhile); otherwise by name.
  const bool same_file =
      g_read.is_open() && strcmp(context().paths[RunPaths::kDialogueRead], path) == 0 &&
      g_read.is_named_by(path);
  bool saved = same_file && platform::rewrite(g_read, bytes, sizeof bytes);
  g_read.close();
  // A file this run could only read, or none read, is saved by name.
  if (!saved && !platform::save_file(path, bytes, sizeof bytes)) fail_open(path);
}

void forget_loaded_dialogue() { g_read.close(); }

}  // namespace torvel
