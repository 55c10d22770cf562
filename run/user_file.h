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
// user's password among it. Nothing in the file says its layout, so it is
// decided for the whole file (decide_user_layout) and every record is read in
// that layout alone: text a user writes into a record cannot make a record of
// the other layout theirs, or show them bytes of another user's record.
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

// The sysop's ;user-layout= value: "360" or "380" names that layout;
// nullptr for anything else.
const UserLayout* user_layout_named(const char* value);
// The layout whose records have record_size bytes (the run context's
// user_layout_setting); nullptr for any other size, 0 among them.
const UserLayout* user_layout_of_size(int record_size);

// The reads a layout decision makes, so that the program (through its
// platform layer) and the tools share one rule.
class UserFileBytes {
 public:
  // Whether all n bytes at pos were read.
  virtual bool read_at(int64_t pos, uint8_t* dst, size_t n) = 0;
  // The file's length, -1 when it cannot be told.
  virtual int64_t length() = 0;
  // The reads that follow lie in the n bytes at pos: a file may fetch them
  // in one read.
  virtual void will_read(int64_t /*pos*/, int64_t /*n*/) {}

 protected:
  ~UserFileBytes() = default;
};

// A user file's bytes in memory (the caller keeps them), for the tools that
// hold a file whole.
class UserFileInMemory final : public UserFileBytes {
 public:
  UserFileInMemory(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  bool read_at(int64_t pos, uint8_t* dst, size_t n) override;
  int64_t length() override { return static_cast<int64_t>(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
};

// What decided a file's layout, for the sysop.
enum class UserLayoutBasis {
  kSetting,      // ;user-layout= names it
  kLength,       // only its record size divides the file's length
  kCallFields,   // only its sampled records all hold a call sign or nothing
  kBothRead,     // both layouts' sampled records do: the DOS layout
  kNeitherReads, // neither's do (or the file holds no whole record): the DOS layout
};

struct UserLayoutDecision {
  const UserLayout* layout;
  UserLayoutBasis basis;
};

// The layout the file is read in: the setting's where one is given, else the
// one record size that divides the length, else the layout whose sampled
// records (the first, the last whole one and up to 16 spread between) each
// hold a call sign or an empty call field (record_holds_a_call), and the DOS
// layout where both or neither do. The samples of both layouts lie close
// together, so each pair is fetched with one read.
UserLayoutDecision decide_user_layout(UserFileBytes& file, const UserLayout* setting);

// Whether record `number` of `layout` is whole in the file and holds `call`
// (as from user_call_of); its bytes then in `record`.
[[nodiscard]] bool read_caller_record(UserFileBytes& file, const UserLayout& layout,
                                      int64_t number, const char* call,
                                      uint8_t (&record)[kLargestUserRecord]);

}  // namespace torvel
