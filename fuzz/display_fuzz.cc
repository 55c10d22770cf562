// A callbook record line as the line reader delivers it (at most 512
// characters and a NUL), shown in full and as a list line, and taken apart
// field by field.
#include <cstring>
#include <memory>

#include "callbook/format.h"
#include "fuzz/support.h"
#include "present/display.h"
#include "record/record.h"

using namespace torvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RunContext run;
  fuzz::begin_run(run);
  const size_t n = size < callbook::kLineBufferSize - 1 ? size : callbook::kLineBufferSize - 1;
  // Exactly as long as the text, so a read past its NUL is caught.
  std::unique_ptr<char[]> line(new char[n + 1]);
  memcpy(line.get(), data, n);
  line[n] = '\0';

  present::full_display(line.get());
  present::list_line(line.get());
  for (int field = 0; field <= 15; ++field) {
    for (size_t max : {0, 1, 2, 5, 6, 38, 40, 80}) {
      std::unique_ptr<char[]> text(new char[max + 1]);
      record::read_field(text.get(), line.get(), static_cast<record::Field>(field), max);
      fuzz::require(strlen(text.get()) <= max, "a field longer than its maximum");
      size_t before = strlen(text.get());
      record::compact_call_sign(text.get());
      fuzz::require(strlen(text.get()) == before, "compaction changed the length");
    }
  }
  return 0;
}
