#include "run/dialogue_record.h"

#include <cstring>

#include "run/context.h"
#include "run/fatal.h"
#include "base/text.h"
#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/save.h"

namespace torvel {
namespace {

constexpr size_t kMenuStateOffset = 0;
constexpr size_t kSavedByOffset = 2;
constexpr size_t kZipCodeOffset = 4;
constexpr size_t kFoundPosOffset = 10;
constexpr size_t kListPosOffset = 14;
constexpr size_t kSurnameOffset = 18;
constexpr size_t kInitialOffset = 39;
constexpr size_t kGivenNameOffset = 41;
constexpr size_t kStateCodeOffset = 53;
constexpr size_t kStateKeyOffset = 56;
// 56 + 41 = 97: the last field ends exactly at the record's end. Two inner fields that overlap
// would not be noticed here.
static_assert(kStateKeyOffset + sizeof(DialogueRecord::state_key) == kDialogueRecordSize);

// A text field: its characters, then zero bytes to the end of the field, so the
// terminator is always set. The record is zeroed before its fields are put.
template <size_t N>
void put_text(uint8_t* out, const char (&field)[N]) {
  memcpy(out, field, text_length(field, N - 1));
}

template <size_t N>
void get_text(const uint8_t* in, char (&field)[N]) {
  memcpy(field, in, N - 1);
  field[N - 1] = '\0';
}

}  // namespace

void encode_dialogue_record(const DialogueRecord& r, uint8_t (&out)[kDialogueRecordSize]) {
  memset(out, 0, sizeof out);
  platform::PutFixed16(out + kMenuStateOffset, r.menu_state);
  platform::PutFixed16(out + kSavedByOffset, r.saved_by);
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
  r.saved_by = platform::GetFixed16(in + kSavedByOffset);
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

}  // namespace torvel
