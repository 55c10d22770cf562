#include "base/dialogue_record.h"

#include <cstring>

#include "base/context.h"
#include "base/fatal.h"
#include "base/text.h"
#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/save.h"

namespace torvel {
namespace {

constexpr size_t kMenuStateOffset = 0;
constexpr size_t kReservedOffset = 2;
constexpr size_t kZipCodeOffset = 4;
constexpr size_t kFoundPosOffset = 10;
constexpr size_t kListPosOffset = 14;
constexpr size_t kSurnameOffset = 18;
constexpr size_t kInitialOffset = 39;
constexpr size_t kGivenNameOffset = 41;
constexpr size_t kStateCodeOffset = 53;
constexpr size_t kStateKeyOffset = 56;
static_assert(kStateKeyOffset + sizeof(DialogueRecord::state_key) == kDialogueRecordSize);

// A text field: its characters, then zero bytes to the end of the field, so the
// terminator is always set.
template <size_t N>
void put_text(uint8_t* out, const char (&field)[N]) {
  size_t len = strnlen(field, N - 1);
  memcpy(out, field, len);
  memset(out + len, 0, N - len);
}

template <size_t N>
void get_text(const uint8_t* in, char (&field)[N]) {
  memcpy(field, in, N - 1);
  field[N - 1] = '\0';
}

}  // namespace

void encode_dialogue_record(const DialogueRecord& r, uint8_t (&out)[kDialogueRecordSize]) {
  platform::PutFixed16(out + kMenuStateOffset, r.menu_state);
  platform::PutFixed16(out + kReservedOffset, r.reserved);
  put_text(out + kZipCodeOffset, r.zip_code);
  platform::PutFixed32(out + kFoundPosOffset, static_cast<uint32_t>(r.found_pos));
  platform::PutFixed32(out + kListPosOffset, static_cast<uint32_t>(r.list_pos));
  put_text(out + kSurnameOffset, r.surname);
  put_text(out + kInitialOffset, r.initial);
  put_text(out + kGivenNameOffset, r.given_name);
  put_text(out + kStateCodeOffset, r.state_code);
  put_text(out + kStateKeyOffset, r.state_key);
}

DialogueRecord decode_dialogue_record(const uint8_t* bytes, size_t size) {
  uint8_t in[kDialogueRecordSize] = {};
  memcpy(in, bytes, size < sizeof in ? size : sizeof in);
  DialogueRecord r;
  r.menu_state = platform::GetFixed16(in + kMenuStateOffset);
  r.reserved = platform::GetFixed16(in + kReservedOffset);
  get_text(in + kZipCodeOffset, r.zip_code);
  r.found_pos = static_cast<int32_t>(platform::GetFixed32(in + kFoundPosOffset));
  r.list_pos = static_cast<int32_t>(platform::GetFixed32(in + kListPosOffset));
  get_text(in + kSurnameOffset, r.surname);
  get_text(in + kInitialOffset, r.initial);
  get_text(in + kGivenNameOffset, r.given_name);
  get_text(in + kStateCodeOffset, r.state_code);
  get_text(in + kStateKeyOffset, r.state_key);
  return r;
}

namespace {

// The record read by this run stays open, so the save writes through the
// same descriptor (one open a run); the path tells that the save is for the
// file read.
platform::File g_read;
char g_read_path[kPathField];

}  // namespace

void read_record(DialogueRecord& into) {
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

void write_record(const DialogueRecord& record) {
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

void forget_read_record() { g_read.close(); }

}  // namespace torvel
