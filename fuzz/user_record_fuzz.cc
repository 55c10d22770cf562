// The host's user file INF.SYS. The first line of the input is the record
// number as the host passes it, the second the caller's call sign; the rest
// is the file. It is read with no ;user-layout= setting and with each layout
// named.
#include <strings.h>

#include <cstring>

#include "base/call_sign.h"
#include "base/text.h"
#include "run/user_record.h"
#include "fuzz/support.h"
#include "fuzz/user_bytes.h"

using namespace torvel;

namespace {

// Whether [at, at + n) meets a call field of the DOS layout.
bool meets_dos_call_field(size_t at, size_t n) {
  const size_t record = kDosUserLayout.record_size;
  const size_t field_start = at / record * record;
  return at < field_start + kUserCallField || (at + n > field_start + record);
}

// Text written into a file's records outside the DOS layout's call fields
// cannot take the file from the DOS layout once its call fields have shown
// it: here, the caller's call at every 380-byte record start.
void plant_calls_outside_dos_call_fields(const fuzz::UserBytes& file, const char* call,
                                         const UserLayoutDecision& decision) {
  const bool dos_read = decision.basis == UserLayoutBasis::kBothRead ||
                        (decision.basis == UserLayoutBasis::kCallFields &&
                         decision.layout == &kDosUserLayout);
  if (!dos_read) return;
  std::string planted = file.bytes();
  const size_t n = strlen(call) + 1;
  for (size_t at = kLinuxUserLayout.record_size; at + n <= planted.size();
       at += kLinuxUserLayout.record_size) {
    if (!meets_dos_call_field(at, n)) memcpy(planted.data() + at, call, n);
  }
  fuzz::UserBytes bytes(planted);
  fuzz::require(decide_user_layout(bytes, nullptr).layout == &kDosUserLayout,
                "text outside the call fields moved the file out of the DOS layout");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RunContext run;
  fuzz::begin_run(run);
  fuzz::Input in(data, size);
  const std::string number = in.line();
  const std::string caller = in.line();
  fuzz::put_file(kUserFileName, in.rest(), in.rest_size());
  fuzz::UserBytes file(in.rest(), in.rest_size());
  char call[kUserCallField];
  const bool callable = user_call_of(caller.c_str(), call);
  // A guest's $U: the caller's own call, its SSID aside, where it has the shape.
  std::string guest_call;
  if (looks_like_call_sign(caller.c_str())) {
    for (const char* c = caller.c_str(); *c != '\0' && *c != '-'; ++c) {
      guest_call += to_upper_ascii(*c);
    }
  }
  for (const UserLayout* setting : {static_cast<const UserLayout*>(nullptr), &kDosUserLayout,
                                    &kLinuxUserLayout}) {
    run.user_layout_setting = setting ? static_cast<int16_t>(setting->record_size) : 0;
    const UserLayoutDecision decision = decide_user_layout(file, setting);
    if (setting == nullptr && callable) {
      plant_calls_outside_dos_call_fields(file, call, decision);
    }
    for (const char* record : {number.c_str(), "0", "1", "-1", "9999999999999999999"}) {
      UserRecordRead got = read_user_record(record, caller.c_str());
      fuzz::require(got != UserRecordRead::kCannotOpen, "the user file was not opened");
      fuzz::require(strlen(run.user_call) <= 8, "the user's call sign overran its field");
      fuzz::require(strlen(run.user_first_name) <= 12, "the user's text overran its field");
      // Only the caller's own record is read, and only where a record of the
      // file's layout starts.
      uint8_t bytes[kLargestUserRecord];
      const bool caller_record =
          callable &&
          read_caller_record(file, *decision.layout, read_decimal(record), call, bytes);
      fuzz::require((got == UserRecordRead::kRead) == caller_record,
                    "the caller's record in the file's layout was not what was read");
      if (got == UserRecordRead::kNoRecord) {
        fuzz::require(run.user_call == guest_call && run.user_first_name[0] == '\0' &&
                          run.user_language == 0,
                      "no record of the caller's, yet a call not the guest's own, a first "
                      "name or a language");
        continue;
      }
      const char* first_name =
          reinterpret_cast<const char*>(bytes + decision.layout->first_name_offset);
      fuzz::require(strncmp(run.user_first_name, first_name, kUserFirstNameField - 1) == 0 &&
                        strncasecmp(run.user_call, call, kUserCallField) == 0 &&
                        run.user_language ==
                            static_cast<int8_t>(bytes[decision.layout->language_offset]),
                    "the texts are not those of the caller's record in the file's layout");
    }
  }
  return 0;
}
