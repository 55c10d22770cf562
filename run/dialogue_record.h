// The dialogue record: where a user stands in the menus between two runs,
// the format of the dialogue file (the store is run/dialogue_store.h).
//
// One file per user, exactly 97 bytes, numbers little-endian:
//
//   offset size  field
//      0    2    menu_state   unsigned 16-bit, 0 to 11
//      2    2    saved_by     unsigned 16-bit: the sequence number of the run
//                             that saved it, plus 1; 0 where not known
//                             (a record of an older version, which kept 0)
//      4    5+1  zip_code     NUL at offset 9
//     10    4    found_pos    signed 32-bit position in callbkn.dat
//     14    4    list_pos     signed 32-bit position of the next listing page
//     18   20+1  surname      NUL at offset 38
//     39    1+1  initial      NUL at offset 40
//     41   11+1  given_name   NUL at offset 52
//     53    2+1  state_code   NUL at offset 55
//     56   40+1  state_key    NUL at offset 96
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvel {

enum MenuState : uint16_t {
  MainMenu = 0,
  CallSignMenu = 1,
  SurnameMenu = 2,
  SurnameMore = 3,
  GivenNameMenu = 4,
  GivenNameMore = 5,
  InitialPrompt = 6,
  StateMenu = 7,
  CityMenu = 8,
  CityMore = 9,
  ZipMenu = 10,
  ZipMore = 11,
};

struct DialogueRecord {
  uint16_t menu_state = 0;
  uint16_t saved_by = 0;
  char zip_code[6] = {};
  int32_t found_pos = 0;
  int32_t list_pos = 0;
  char surname[21] = {};
  char initial[2] = {};
  char given_name[12] = {};
  char state_code[3] = {};
  char state_key[41] = {};
};

inline constexpr size_t kDialogueRecordSize = 97;

// Byte form of a record. Text fields are written with their terminator 0 and
// zero bytes after the text.
void encode_dialogue_record(const DialogueRecord& record, uint8_t (&out)[kDialogueRecordSize]);

// Reads a record from `size` bytes; missing bytes read as 0, and every text
// field is terminated at its last byte whatever the file holds.
DialogueRecord decode_dialogue_record(const uint8_t* bytes, size_t size);

}  // namespace torvel
