// torvel-host's lookup of a caller's record by call sign. The first line of
// the input is the caller's call sign as the host names it, the next byte
// picks the ;user-layout= setting (none, 360, 380), the rest is INF.SYS.
// The record found must be the one the program, given its number, reads as
// the caller's, and no record before it.
#include <string>

#include "run/user_record.h"
#include "tools/host/users.h"
#include "fuzz/support.h"
#include "fuzz/user_bytes.h"

using namespace torvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RunContext run;
  fuzz::begin_run(run);
  fuzz::Input in(data, size);
  const std::string caller = in.line();
  const UserLayout* const settings[] = {nullptr, &kDosUserLayout, &kLinuxUserLayout};
  const UserLayout* setting = settings[in.byte() % 3];
  run.user_layout_setting = setting ? static_cast<int16_t>(setting->record_size) : 0;
  const std::string path = fuzz::put_file(kUserFileName, in.rest(), in.rest_size());
  fuzz::UserBytes file(in.rest(), in.rest_size());

  const long found = host::find_user_record(file, caller, setting);
  fuzz::require(found >= -1, "the bytes in memory could not be read");
  fuzz::require(host::find_user_record(path, caller, setting) == found,
                "the user file read from disk gave another record than its bytes");
  // Every record number the program could be given, up to the one found.
  const long last = found >= 0 ? found
                                : static_cast<long>(in.rest_size() / kDosUserLayout.record_size);
  for (long number = 0; number <= last; ++number) {
    const UserRecordRead read = read_user_record(std::to_string(number).c_str(), caller.c_str());
    if (number == found) {
      fuzz::require(read == UserRecordRead::kRead,
                    "the program does not take the record found for the caller's");
    } else {
      fuzz::require(read == UserRecordRead::kNoRecord,
                    "the program takes a record for the caller's that the lookup passed over");
    }
  }
  return 0;
}
