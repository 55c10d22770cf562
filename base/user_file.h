// The host's user file INF.SYS: fixed-size records, no header, record k at
// byte k x size. Hosts write it in one of two layouts, by the width of the
// longs in the record that their build has:
//
//   item                           DOS layout   64-bit Linux build
//   record size                       360            380
//   call sign, NUL-terminated           0              0   (at most 6 characters)
//   language number, signed 8-bit      93            109
//   first name, NUL-terminated        139            159   (at most 12 characters)
//
// Torvel reads the call sign (macro $U), the first name ($I) and the
// language number, and nothing else: the rest of a record is the host's, the
// user's password among it. Nothing in the file says its layout, so the layout
// is the one whose record of the given number holds the caller's call sign,
// and a record that is not the caller's is never shown (see choose_user_layout).
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvel {

inline constexpr const char* kUserFileName = "INF.SYS";

struct UserLayout {
  const char* name;  // "360-byte", for the sysop
  size_t record_size;
  size_t language_offset;
  size_t first_name_offset;
};

inline constexpr UserLayout kDosUserLayout{"360-byte", 360, 93, 139};
inline constexpr UserLayout kLinuxUserLayout{"380-byte", 380, 109, 159};
inline constexpr const UserLayout* kUserLayouts[] = {&kDosUserLayout, &kLinuxUserLayout};
inline constexpr size_t kLargestUserRecord = 380;

inline constexpr size_t kUserCallOffset = 0;
inline constexpr size_t kUserCallField = 7;       // 6 characters and the NUL
inline constexpr size_t kUserFirstNameField = 13;  // 12 characters and the NUL

// The caller's call sign as the user file holds it: the host's argument 1
// without its SSID, at most 6 characters (upper case in the file; compared
// case-blind). False when the call cannot be a record's.
[[nodiscard]] bool user_call_of(const char* caller, char (&call)[kUserCallField]);

// Whether a record's call field holds `call` (case-blind, NUL-terminated in
// its field).
[[nodiscard]] bool record_holds_call(const uint8_t* record, const char* call);

// Whether a record's call field holds a name a caller can have: 1 to 6
// letters and digits (a node's GUEST too).
[[nodiscard]] bool record_holds_a_call(const uint8_t* record);

// Whether a record's call field reads as an amateur call sign: 3 to 6
// letters and digits, at least one of each. A record of the wrong layout
// starts in the middle of some other record's bytes, which seldom look so.
[[nodiscard]] bool record_call_looks_valid(const uint8_t* record);

// The reads a layout choice makes, so that the program (through its platform
// layer) and the tools share one rule.
class UserFileBytes {
 public:
  // Whether all n bytes at pos were read.
  virtual bool read_at(int64_t pos, uint8_t* dst, size_t n) = 0;
  // The file's length, -1 when it cannot be told.
  virtual int64_t length() = 0;

 protected:
  ~UserFileBytes() = default;
};

// The layout in which record `number` is the caller's (`call` as from
// user_call_of), its bytes in `record`; nullptr when no layout's record of
// that number holds the call (the caller is then unknown to the host). A file
// whose length only one record size divides is in that layout; otherwise the
// layout whose record holds the call is used, and where both do (record 0
// always starts at byte 0), the layout whose following records read as call
// signs, else the DOS layout.
const UserLayout* choose_user_layout(UserFileBytes& file, int64_t number, const char* call,
                                     uint8_t (&record)[kLargestUserRecord]);

// The layout a whole file reads in, for the tools: by its length where only
// one record size divides it, else by which layout's records all read as call
// signs (the DOS layout when both or neither do). nullptr for an empty file.
const UserLayout* user_file_layout(UserFileBytes& file);

}  // namespace torvel
