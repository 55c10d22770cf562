// The host's user file INF.SYS. The first line of the input is the record
// number as the host passes it, the second the caller's call sign; the rest
// is the file.
#include <strings.h>

#include <cstring>

#include "run/user_record.h"
#include "fuzz/support.h"

using namespace torvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RunContext run;
  fuzz::begin_run(run);
  fuzz::Input in(data, size);
  const std::string number = in.line();
  const std::string caller = in.line();
  fuzz::put_file(kUserFileName, in.rest(), in.rest_size());
  for (const char* record : {number.c_str(), "0", "1", "-1", "9999999999999999999"}) {
    UserRecordRead got = read_user_record(record, caller.c_str());
    fuzz::require(got != UserRecordRead::kCannotOpen, "the user file was not opened");
    fuzz::require(strlen(run.user_call) <= 6, "the user's call sign overran its field");
    fuzz::require(strlen(run.user_first_name) <= 12, "the user's text overran its field");
    if (got == UserRecordRead::kNoRecord) {
      fuzz::require(run.user_call[0] == '\0' && run.user_first_name[0] == '\0' &&
                        run.user_language == 0,
                    "no record of the caller's, yet texts or a language");
    } else {
      // Only the caller's own record is ever read.
      // The caller as the program sees argument 1: up to its first NUL.
      const size_t base = strcspn(caller.c_str(), "-");
      fuzz::require(strlen(run.user_call) == base &&
                        strncasecmp(run.user_call, caller.c_str(), base) == 0,
                    "a record that is not the caller's was read");
    }
  }
  return 0;
}
