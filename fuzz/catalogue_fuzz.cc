// A message catalogue: every message and catalogue line printed, with the
// macros expanded from the host's and the user's texts.
#include "base/catalogue.h"
#include "base/fatal.h"
#include "fuzz/support.h"

using namespace torvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RunContext run;
  fuzz::begin_run(run);
  const std::string path = fuzz::put_file("msg.txt", data, size);
  // As the run opens it: a line too long is refused before anything prints.
  close_catalogue();
  const int ended = fuzz::guarded([&] { open_catalogue(path.c_str()); });
  if (ended != -1) {
    fuzz::require(ended == kDialogueOver, "a refused catalogue ended with another status");
    fuzz::require(fuzz::output() == kNotAvailableText,
                  "a refused catalogue told the user more than that it is not available");
  }
  // The prints meet whatever the file holds, a line too long too.
  close_catalogue();
  fuzz::require(open_catalogue_file(path.c_str()), "the catalogue cannot be opened");
  // Every print reads the file from its start, so a few numbers reach every
  // path: none, the first, block 1's lines, the last block and past it.
  for (int16_t n : {0, 1, 2, 3, 18, 19, 37, 38, 40, INT16_MAX, INT16_MIN}) {
    print_message(static_cast<Message>(n));
    print_catalogue_line(static_cast<CatalogueLine>(n));
  }
  // Macros straight from the bytes too: a "$" at the very end, "$" NUL.
  std::string text(reinterpret_cast<const char*>(data), size);
  expand_macros(text.c_str());
  return 0;
}
