#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/call_sign.h"
#include "run/dialogue_record.h"
#include "run/dialogue_store.h"
#include "base/text.h"
#include "run/user_record.h"
#include "tests/support/test_support.h"
#include "tests/support/user_files.h"

namespace torvel {
namespace {

class RecordsTest : public testing::RunFixture {
 protected:
  static constexpr UserRecordRead kRead = UserRecordRead::kRead;
  static constexpr UserRecordRead kNoRecord = UserRecordRead::kNoRecord;

  // An INF.SYS of `count` records in `layout`; record k has call "Q<k>AB",
  // language k, text "T<k>" and, where the host keeps a password, "SECRET".
  // The host's other bytes are `filler`.
  void user_file(const UserLayout& layout, int count, size_t extra_bytes = 0,
                 char filler = '\0') {
    dir.write("INF.SYS", user_bytes(layout, count, extra_bytes, filler));
  }
  static std::string user_bytes(const UserLayout& layout, int count, size_t extra_bytes = 0,
                                char filler = '\0') {
    std::string bytes(count * layout.record_size + extra_bytes, filler);
    for (int k = 0; k < count; ++k) {
      char* r = bytes.data() + k * layout.record_size;
      std::string n = std::to_string(k);
      copy_text(r + kUserCallOffset, 7, ("Q" + n + "AB").c_str());
      r[layout.language_offset] = static_cast<char>(k);
      copy_text(r + layout.first_name_offset, 13, ("T" + n).c_str());
      if (&layout == &kLinuxUserLayout) copy_text(r + 358, 13, "SECRET");
    }
    return bytes;
  }

  void expect_user(const char* number, const char* caller, UserRecordRead result,
                   const char* call, const char* text, int language) {
    ctx.user_language = 7;
    EXPECT_EQ(read_user_record(number, caller), result) << number << " " << caller;
    // A guest's call is their own: "q1abc-7" gives Q1ABC, "Q1ABC-777" none.
    std::string guest;
    if (result == UserRecordRead::kNoRecord && looks_like_call_sign(caller)) {
      for (const char* c = caller; *c != '\0' && *c != '-'; ++c) guest += to_upper_ascii(*c);
    }
    EXPECT_STREQ(ctx.user_call, result == UserRecordRead::kNoRecord ? guest.c_str() : call)
        << number << " " << caller;
    EXPECT_STREQ(ctx.user_first_name, text) << number << " " << caller;
    EXPECT_EQ(ctx.user_language, language) << number << " " << caller;
  }
};

// In the layout the length tells, and in the one the setting names in a file
// cut short.
TEST_F(RecordsTest, UserRecordByNumberInEitherLayout) {
  struct Case {
    const char* number;
    const char* caller;
    UserRecordRead result;
    const char* call;
    const char* text;
    int language;
  } cases[] = {
      {"0", "Q0AB-7", kRead, "Q0AB", "T0", 0},
      {" 2", "q2ab", kRead, "Q2AB", "T2", 2},  // case-blind, without SSID
      {"1", "Q2AB-1", kNoRecord, "", "", 0},   // another user's record is never shown
      {"3", "Q3AB", kNoRecord, "", "", 0},
      {"-1", "Q0AB", kNoRecord, "", "", 0},
      {"99999999999999999999", "Q0AB", kNoRecord, "", "", 0},
      {"11930465", "Q0AB", kNoRecord, "", "", 0},  // 32-bit product would wrap to a small position
      {"25620477880152155", "Q0AB", kNoRecord, "", "", 0},  // near 2^63 - 8
      {"x", "Q0AB", kRead, "Q0AB", "T0", 0},
      {"0", "Q0ABCDEF", kNoRecord, "", "", 0},  // a call the file cannot hold
  };
  for (const UserLayout* layout : kUserLayouts) {
    for (const bool cut : {false, true}) {
      SCOPED_TRACE(std::string(layout->name) + (cut ? ", cut, named by the setting" : ""));
      user_file(*layout, 3, cut ? 100 : 0);
      ctx.user_layout_setting = cut ? static_cast<int16_t>(layout->record_size) : 0;
      for (const Case& c : cases) {
        expect_user(c.number, c.caller, c.result, c.call, c.text, c.language);
      }
    }
  }
}

TEST_F(RecordsTest, LayoutIsDecidedForTheWholeFile) {
  using Basis = UserLayoutBasis;
  const UserLayout* const dos = &kDosUserLayout;
  const UserLayout* const linux_build = &kLinuxUserLayout;
  // 18 records of 380 bytes where the host's other bytes are no text.
  const std::string host380 = user_bytes(kLinuxUserLayout, 18, 0, '\x01');
  std::string bad_call = host380;
  copy_text(bad_call.data() + 5 * 380, 7, "Q5-AB");
  struct Case {
    const char* what;
    std::string bytes;
    const UserLayout* setting;
    const UserLayout* layout;
    Basis basis;
  } cases[] = {
      {"3 of 360", user_bytes(kDosUserLayout, 3), nullptr, dos, Basis::kLength},
      {"3 of 380", user_bytes(kLinuxUserLayout, 3), nullptr, linux_build, Basis::kLength},
      {"19 of 360", user_bytes(kDosUserLayout, 19), nullptr, dos, Basis::kBothRead},
      {"18 of 380 amid host bytes", host380, nullptr, linux_build, Basis::kCallFields},
      // Zeros between the texts read as empty call fields in both layouts.
      {"18 of 380 amid zeros", user_bytes(kLinuxUserLayout, 18), nullptr, dos, Basis::kBothRead},
      {"18 of 380 amid zeros, named", user_bytes(kLinuxUserLayout, 18), linux_build, linux_build,
       Basis::kSetting},
      {"3 of 380, 360 named", user_bytes(kLinuxUserLayout, 3), dos, dos, Basis::kSetting},
      {"one record of 380 with no call sign", bad_call, nullptr, dos, Basis::kNeitherReads},
      {"3 of 380 cut", user_bytes(kLinuxUserLayout, 3, 100, '\x01'), nullptr, linux_build,
       Basis::kCallFields},
      {"19 of 360 cut", user_bytes(kDosUserLayout, 19, 100), nullptr, dos, Basis::kBothRead},
      {"planted call", testing::user_file_with_planted_call(), nullptr, dos, Basis::kBothRead},
      {"no whole record", std::string(100, '\0'), nullptr, dos, Basis::kNeitherReads},
      {"empty", "", nullptr, dos, Basis::kNeitherReads},
      {"no text at all", std::string(6840, '\x01'), nullptr, dos, Basis::kNeitherReads},
      {"1800 of 380 (1900 of 360)", user_bytes(kLinuxUserLayout, 1800, 0, '\x01'), nullptr,
       linux_build, Basis::kCallFields},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserFileInMemory bytes(c.bytes.data(), c.bytes.size());
    const UserLayoutDecision decision = decide_user_layout(bytes, c.setting);
    EXPECT_EQ(decision.layout, c.layout);
    EXPECT_EQ(decision.basis, c.basis);
  }
}

// A large file is read through the platform's File in the layout its sampled
// records show, whichever record is asked.
TEST_F(RecordsTest, LargeFileReadInTheLayoutItsRecordsShow) {
  user_file(kLinuxUserLayout, 1800, 0, '\x01');
  // Past record 999 the call "Q<k>AB" is cut to its field's 6 characters.
  const char* const numbers[][3] = {
      {"0", "Q0AB", "T0"}, {"1", "Q1AB", "T1"}, {"999", "Q999AB", "T999"},
      {"1799", "Q1799A", "T1799"}};
  for (const auto& [number, call, text] : numbers) {
    expect_user(number, call, kRead, call, text, static_cast<int8_t>(atoi(number) & 0xFF));
  }
  expect_user("1800", "Q1800A", kNoRecord, "", "", 0);
  user_file(kDosUserLayout, 1900);
  expect_user("999", "Q999AB", kRead, "Q999AB", "T999", static_cast<int8_t>(999 & 0xFF));
}

TEST_F(RecordsTest, MailboxRecordNeverGreetsWithAnotherUsersPassword) {
  // The host's 64-bit build: read as 360-byte records, record 1 would start
  // in record 0's password.
  std::string bytes(2 * kLinuxUserLayout.record_size, '\0');
  copy_text(bytes.data(), 7, "Q1ABC");
  copy_text(bytes.data() + 358, 13, "SECRET");
  copy_text(bytes.data() + 380, 7, "Q2DEF");
  bytes[380 + kLinuxUserLayout.language_offset] = 1;
  copy_text(bytes.data() + 380 + kLinuxUserLayout.first_name_offset, 13, "Dieter");
  dir.write("inf.sys", bytes);
  expect_user("1", "Q2DEF-0", kRead, "Q2DEF", "Dieter", 1);
  expect_user("1", "CRET-0", kNoRecord, "", "", 0);  // what record 1 would be in 360 bytes
}

// Text a user writes into their own record never makes another record, or
// a record of the other layout, the caller's.
TEST_F(RecordsTest, PlantedCallsNeverReadAnotherUsersBytes) {
  struct Case {
    const char* file;
    std::string bytes;
    const char* number;
    const char* caller;
    UserRecordRead result;
    const char* call;
    const char* text;
    int language;
  } cases[] = {
      {"planted", testing::user_file_with_planted_call(), "17", "Q9ZZZ", kNoRecord, "", "", 0},
      {"planted", testing::user_file_with_planted_call(), "17", "Q17AB", kRead, "Q17AB", "T17", 17},
      {"cut", testing::cut_user_file_with_planted_call(), "17", "Q9ZZZ", kNoRecord, "", "", 0},
      {"cut", testing::cut_user_file_with_planted_call(), "18", "Q18AB", kRead, "Q18AB", "T18", 18},
      {"neighbours", testing::user_file_with_odd_neighbours(), "12", "Q12AB", kRead, "Q12AB",
       "T12", 12},
      {"neighbours", testing::user_file_with_odd_neighbours(), "13", "Q1AA", kNoRecord, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    dir.write("INF.SYS", c.bytes);
    expect_user(c.number, c.caller, c.result, c.call, c.text, c.language);
  }
}

TEST_F(RecordsTest, UserRecordTextsAreBoundedAndLanguageSigned) {
  std::string bytes(kDosUserLayout.record_size, 'A');  // no NUL anywhere
  copy_text(bytes.data(), 7, "Q1ABC");
  bytes[kDosUserLayout.language_offset] = static_cast<char>(200);
  dir.write("INF.SYS", bytes);
  expect_user("0", "Q1ABC", kRead, "Q1ABC", "AAAAAAAAAAAA", -56);
  bytes.assign(kDosUserLayout.record_size, 'A');
  dir.write("INF.SYS", bytes);
  expect_user("0", "AAAAAA", kNoRecord, "", "", 0);  // a call field with no end holds no call
}

TEST_F(RecordsTest, MissingUserFile) {
  // Nothing is told here: the run tells it once the catalogue is open.
  EXPECT_EQ(read_user_record("0", "Q0AB"), UserRecordRead::kCannotOpen);
  EXPECT_EQ(take_output(), "");
  char path[kPathField];
  compose_user_file_path(path);
  EXPECT_EQ(path, dir.file("INF.SYS"));
}

TEST(DialogueRecordBytes, LayoutOfEveryField) {
  DialogueRecord r;
  r.menu_state = CityMore;
  copy_text(r.zip_code, "12345");
  r.found_pos = -2;
  r.list_pos = 100000;
  copy_text(r.surname, "ABCDEFGHIJKLMNOPQRSTUVWXY");  // 25 characters, the field keeps 20
  copy_text(r.initial, "Q");
  memset(r.given_name, 'X', sizeof r.given_name);  // what lies past a text is not saved
  copy_text(r.given_name, "JOHN");
  copy_text(r.state_code, "PA");
  copy_text(r.state_key, "PAPITTSBURGH");
  uint8_t b[kDialogueRecordSize];
  memset(b, 0xAA, sizeof b);
  encode_dialogue_record(r, b);
  EXPECT_EQ(b[0], 9);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 4)), "12345");
  EXPECT_EQ(b[10], 0xFE);
  EXPECT_EQ(b[13], 0xFF);
  EXPECT_EQ(b[14], 0xA0);
  EXPECT_EQ(b[15], 0x86);
  EXPECT_EQ(b[16], 0x01);
  EXPECT_EQ(b[17], 0x00);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 18)), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(b[38], 0);
  EXPECT_EQ(b[39], 'Q');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 41)), "JOHN");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 45), 8), std::string(8, '\0'));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 53)), "PA");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 56)), "PAPITTSBURGH");
  EXPECT_EQ(b[96], 0);

  DialogueRecord back = decode_dialogue_record(b, sizeof b);
  uint8_t again[kDialogueRecordSize];
  encode_dialogue_record(back, again);
  EXPECT_EQ(memcmp(b, again, sizeof b), 0);
}

TEST(DialogueRecordBytes, DamagedFilesReadBounded) {
  uint8_t junk[kDialogueRecordSize];
  memset(junk, 'X', sizeof junk);
  DialogueRecord r = decode_dialogue_record(junk, sizeof junk);
  EXPECT_EQ(strlen(r.zip_code), 5u);
  EXPECT_EQ(strlen(r.surname), 20u);
  EXPECT_EQ(strlen(r.state_key), 40u);
  // A cut file reads with the missing bytes as 0.
  for (size_t size = 0; size < kDialogueRecordSize; ++size) {
    uint8_t b[kDialogueRecordSize];
    DialogueRecord full;
    full.menu_state = 3;
    full.list_pos = 0x01020304;
    copy_text(full.state_key, "PAPITTSBURGH");
    encode_dialogue_record(full, b);
    DialogueRecord cut = decode_dialogue_record(b, size);
    EXPECT_EQ(cut.menu_state, size >= 1 ? 3 : 0) << size;
    if (size <= 14 || size >= 18) {
      EXPECT_EQ(cut.list_pos, size >= 18 ? 0x01020304 : 0) << size;
    }
    EXPECT_EQ(std::string(cut.state_key), std::string("PAPITTSBURGH").substr(0, size > 56 ? size - 56 : 0))
        << size;
  }
}

TEST_F(RecordsTest, StoreWritesFreshRecordAndReadsItBack) {
  ctx.paths.set(RunPaths::kDialoguePath, dir.file("Q1ABC.7").c_str());
  EXPECT_EQ(status_of([] { save_dialogue(DialogueRecord{}); }), -1);
  EXPECT_EQ(take_output(), "");
  // Bytes 2 and 3: the run's sequence number (0 here) plus 1.
  EXPECT_EQ(dir.read("Q1ABC.7"), std::string("\0\0\x01", 3) + std::string(kDialogueRecordSize - 3, '\0'));

  DialogueRecord r;
  r.menu_state = ZipMore;
  r.list_pos = 77;
  save_dialogue(r);
  DialogueRecord back;
  load_dialogue(back);
  EXPECT_EQ(back.menu_state, ZipMore);
  EXPECT_EQ(back.list_pos, 77);

  ctx.paths.set(RunPaths::kDialoguePath, dir.file("nodir/Q1ABC").c_str());
  EXPECT_EQ(status_of([&] { save_dialogue(r); }), 0);
  EXPECT_EQ(status_of([&] { load_dialogue(back); }), 0);
  std::string failure = "<27>\n";
  EXPECT_EQ(take_output(), failure + failure);
}

// The save goes through the descriptor the record was read from only while
// the name still leads to that file. Removed, replaced by a new file, moved
// away (archived), or unlinked while another name keeps it, between the read
// and the save: the record is saved by name, and the file under any other
// name is left as it was.
TEST_F(RecordsTest, SaveReachesTheFileThatBearsTheName) {
  const std::string name = dir.file("Q1ABC.7");
  const std::string other = dir.file("archive.7");
  ctx.paths.set(RunPaths::kDialoguePath, name.c_str());
  enum class Meanwhile { kRemoved, kReplaced, kMovedAway, kOtherLinkKept };
  for (Meanwhile meanwhile : {Meanwhile::kRemoved, Meanwhile::kReplaced, Meanwhile::kMovedAway,
                              Meanwhile::kOtherLinkKept}) {
    SCOPED_TRACE(static_cast<int>(meanwhile));
    unlink(other.c_str());
    ASSERT_EQ(status_of([] { save_dialogue(DialogueRecord{}); }), -1);
    DialogueRecord r;
    ASSERT_EQ(status_of([&] { load_dialogue(r); }), -1);
    switch (meanwhile) {
      case Meanwhile::kRemoved: ASSERT_EQ(unlink(name.c_str()), 0); break;
      case Meanwhile::kReplaced:
        ASSERT_EQ(unlink(name.c_str()), 0);
        dir.write("Q1ABC.7", std::string(kDialogueRecordSize + 3, 'X'));
        break;
      case Meanwhile::kMovedAway: ASSERT_EQ(rename(name.c_str(), other.c_str()), 0); break;
      case Meanwhile::kOtherLinkKept:
        ASSERT_EQ(link(name.c_str(), other.c_str()), 0);
        ASSERT_EQ(unlink(name.c_str()), 0);
        break;
    }
    r.menu_state = ZipMore;
    r.list_pos = 77;
    ASSERT_EQ(status_of([&] { save_dialogue(r); }), -1);
    DialogueRecord back;
    ASSERT_EQ(status_of([&] { load_dialogue(back); }), -1);
    EXPECT_EQ(back.menu_state, ZipMore);
    EXPECT_EQ(back.list_pos, 77);
    EXPECT_EQ(dir.read("Q1ABC.7").size(), kDialogueRecordSize);
    if (meanwhile == Meanwhile::kMovedAway || meanwhile == Meanwhile::kOtherLinkKept) {
      EXPECT_EQ(dir.read("archive.7"),
                std::string("\0\0\x01", 3) + std::string(kDialogueRecordSize - 3, '\0'));
    }
    ASSERT_EQ(status_of([&] { save_dialogue(back); }), -1);
  }
  EXPECT_EQ(take_output(), "");
}

// A dialogue file that may be read but not written (immutable or
// append-only: even the superuser's read-write open fails, with EPERM) is
// read as before; only a save fails.
TEST_F(RecordsTest, ReadOnlyDialogueFileIsStillRead) {
  dir.write("Q1ABC.7", std::string(kDialogueRecordSize, '\0'));
  const std::string path = dir.file("Q1ABC.7");
  ctx.paths.set(RunPaths::kDialoguePath, path.c_str());
  for (const int flag : {FS_IMMUTABLE_FL, FS_APPEND_FL}) {
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags |= flag, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (!set) {
      ::close(fd);
      GTEST_SKIP() << "needs the superuser on a file system with inode flags";
    }
    DialogueRecord r;
    const int read_status = status_of([&] { load_dialogue(r); });
    const int save_status = status_of([&] { save_dialogue(r); });
    flags &= ~flag;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    EXPECT_EQ(read_status, -1) << flag;
    EXPECT_EQ(save_status, 0) << flag;
    EXPECT_EQ(take_output(), "<27>\n") << flag;
  }
}

// A link or a directory in the dialogue file's place fails every store
// operation like a file that cannot be opened, and nothing outside the
// dialogue directory is read, written or created. (A FIFO there: the platform
// and the hostile-installation tests.)
TEST_F(RecordsTest, StoreRefusesWhatIsNoDialogueFile) {
  dir.write("elsewhere/victim", std::string(5000, 'v'));
  dir.write("dlg/Q1ABC.9/inside", "");
  ASSERT_EQ(symlink(dir.file("elsewhere/victim").c_str(), dir.file("dlg/Q1ABC.7").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("elsewhere/made").c_str(), dir.file("dlg/Q1ABC.8").c_str()), 0);
  for (const char* name : {"Q1ABC.7", "q1abc.7", "Q1ABC.8", "Q1ABC.9"}) {
    std::string path = dir.file(std::string("dlg/") + name);
    ctx.paths.set(RunPaths::kDialoguePath, path.c_str());
    DialogueRecord r;
    EXPECT_EQ(status_of([&] { save_dialogue(r); }), 0) << name;
    EXPECT_EQ(status_of([&] { load_dialogue(r); }), 0) << name;
    std::string failure = "<27>\n";
    EXPECT_EQ(take_output(), failure + failure) << name;
  }
  EXPECT_EQ(dir.read("elsewhere/victim"), std::string(5000, 'v'));
  EXPECT_FALSE(dir.exists("elsewhere/made"));
}

}  // namespace
}  // namespace torvel
