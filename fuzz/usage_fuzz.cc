// The usage report over a log of any bytes: the input is the log. Whatever
// the log holds, the report prints only printable ASCII and line feeds, and
// counts as no usage line exactly the lines the line reader refuses.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/support.h"
#include "platform/file.h"
#include "tools/check/usage_report.h"

using namespace torvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  int64_t refused = 0;
  for (size_t at = 0; at < log.size();) {
    const size_t lf = log.find('\n', at);
    const std::string_view line = log.substr(at, lf == std::string_view::npos ? lf : lf - at);
    at = lf == std::string_view::npos ? log.size() : lf + 1;
    check::UsageLine u;
    if (line.size() > check::kLongestUsageLine || !check::parse_usage_line(line, &u)) {
      ++refused;
      continue;
    }
    fuzz::require(u.hour >= 0 && u.hour < 24, "an hour outside the day");
    fuzz::require(u.kind < check::kQuestionKindCount, "a kind of question that is none");
    fuzz::require(u.day.data() == line.data() && u.day.size() == 10, "the day is not the line's");
    fuzz::require(!u.caller.empty() && u.caller.find(' ') == std::string_view::npos &&
                      u.caller.data() > line.data() &&
                      u.caller.data() + u.caller.size() <= line.data() + line.size(),
                  "the caller is not a field of the line");
  }

  const std::string path = fuzz::put_file("usage.log", data, size);
  platform::File file;
  fuzz::require(file.open(path.c_str(), platform::File::kWholeFile), "the log was not opened");
  char* printed = nullptr;
  size_t printed_size = 0;
  FILE* out = open_memstream(&printed, &printed_size);
  const int64_t bad = check::report_usage(file, "usage.log", out);
  fclose(out);
  fuzz::require(bad == refused, "the report counts other lines as no usage line");
  for (size_t k = 0; k < printed_size; ++k) {
    const auto c = static_cast<unsigned char>(printed[k]);
    fuzz::require(c == '\n' || (c >= 0x20 && c < 0x7f), "a byte of the log reached the report raw");
  }
  free(printed);
  return 0;
}
