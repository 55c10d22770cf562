#include "run/dialogue_store.h"

#include <cstring>

#include "base/text.h"
#include "platform/file.h"
#include "platform/save.h"
#include "run/context.h"
#include "run/fatal.h"

namespace torvel {
namespace {

// The record read by this run stays open, so the save writes through the
// same descriptor (one open a run); the path tells that the save is for the
// file read.
platform::File g_read;
char g_read_path[kPathField];

}  // namespace

void load_dialogue(DialogueRecord& into) {
  const char* path = context().dialogue_path;
  // The whole file, so that the save knows whether to cut it.
  if (!g_read.open(path, platform::File::kWholeFile, platform::File::Links::kRefuse,
                   platform::File::Access::kReadWrite)) {
    fail_open(path);
  }
  copy_text(g_read_path, path);
  uint8_t bytes[kDialogueRecordSize];
  long got = g_read.read(bytes, sizeof bytes);
  into = decode_dialogue_record(bytes, got > 0 ? static_cast<size_t>(got) : 0);
  g_read.release_buffer();  // for the callbook's files; the save needs none
}

void save_dialogue(const DialogueRecord& record) {
  const char* path = context().dialogue_path;
  uint8_t bytes[kDialogueRecordSize];
  encode_dialogue_record(record, bytes);
  // Through the descriptor only while the name still leads to the file read
  // (a sysop may have moved or removed it meanwhile); otherwise by name.
  const bool same_file =
      g_read.is_open() && strcmp(g_read_path, path) == 0 && g_read.is_named_by(path);
  bool saved = same_file && platform::rewrite(g_read, bytes, sizeof bytes);
  g_read.close();
  // A file this run could only read, or none read, is saved by name.
  if (!saved && !platform::save_file(path, bytes, sizeof bytes)) fail_open(path);
}

void forget_loaded_dialogue() { g_read.close(); }

}  // namespace torvel
