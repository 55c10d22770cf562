#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/path.h"
#include "base/text.h"

namespace torvel {
namespace {

// Every place of the text in a 16-byte block, every length up to three
// blocks and every bound around it: the length strnlen gives.
TEST(TextLength, AgreesWithStrnlenAtEveryAlignment) {
  alignas(64) char bytes[128];
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t length = 0; length <= 48; ++length) {
      memset(bytes, 'x', sizeof bytes);
      char* text = bytes + offset;
      text[length] = '\0';
      for (size_t bound : {size_t{0}, size_t{1}, length / 2, length, length + 1, size_t{17},
                           size_t{64}, SIZE_MAX}) {
        ASSERT_EQ(text_length(text, bound), strnlen(text, bound))
            << "offset " << offset << ", length " << length << ", bound " << bound;
      }
    }
  }
}

// A field without its NUL that ends where the readable memory ends: the
// search stops at the bound and reads nothing of the page after it.
TEST(TextLength, StopsAtTheBoundBeforeAnUnreadablePage) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* end = static_cast<char*>(map) + page;
  ASSERT_EQ(mprotect(end, page, PROT_NONE), 0);
  memset(map, 'x', page);
  for (size_t length = 1; length <= 40; ++length) {
    EXPECT_EQ(text_length(end - length, length), length) << length;
    end[-1] = '\0';
    EXPECT_EQ(text_length(end - length, length), length - 1) << length;
    EXPECT_EQ(text_length(end - length), length - 1) << length;
    end[-1] = 'x';
  }
  munmap(map, 2 * page);
}

TEST(ComposedPath, FitsOrIsCutAsFarAsItFits) {
  struct Case {
    const char* prefix;
    const char* name;
    bool fits;
    const char* path;
  } cases[] = {
      {"dir/", "FILE.DAT", true, "dir/FILE.DAT"},
      {"", "FILE.DAT", true, "FILE.DAT"},
      {"dir/sub/", "", true, "dir/sub/"},
      {"d/", "012345678901", true, "d/012345678901"},    // the whole field less its NUL
      {"d/", "0123456789012", false, "d/012345678901"},  // one character too many
      {"dir/sub/dir/sub/", "F", false, "dir/sub/dir/su"},
  };
  for (const Case& c : cases) {
    char path[15];
    memset(path, '?', sizeof path);
    EXPECT_EQ(compose_path(path, c.prefix, c.name), c.fits) << c.prefix << c.name;
    EXPECT_STREQ(path, c.path) << c.prefix << c.name;
  }
}

}  // namespace
}  // namespace torvel
