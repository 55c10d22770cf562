#include "platform/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host_path.h"

namespace torvel::platform {
namespace {

// Only a file that can be read counts as found: a directory or an unreadable
// file of the name does not hide a good one further along the search.
bool is_readable_file(const char* composed, char* out, size_t out_size) {
  if (!translate_path(composed, out, out_size)) return false;
  struct stat st;
  return stat(out, &st) == 0 && S_ISREG(st.st_mode) && access(out, R_OK) == 0;
}

}  // namespace

bool program_path(const char* argv0, char* out, size_t out_size) {
  ssize_t n = readlink("/proc/self/exe", out, out_size);
  if (n > 0 && static_cast<size_t>(n) < out_size) {
    out[n] = '\0';
    // A program file replaced while it starts (an upgrade) is reported with
    // this mark; its directory still holds the configuration.
    constexpr char kDeleted[] = " (deleted)";
    size_t mark = sizeof kDeleted - 1;
    if (static_cast<size_t>(n) > mark && strcmp(out + n - mark, kDeleted) == 0) out[n - mark] = '\0';
    return true;
  }
  if (!argv0 || strlen(argv0) >= out_size) return false;
  strcpy(out, argv0);
  return true;
}

bool find_on_search_path(const char* name, char* out, size_t out_size) {
  if (is_readable_file(name, out, out_size)) return true;
  const char* path = getenv("PATH");
  if (!path) return false;
  char candidate[4096];
  while (true) {
    const char* colon = strchr(path, ':');
    size_t len = colon ? static_cast<size_t>(colon - path) : strlen(path);
    // An empty element of PATH stands for the current directory.
    int n = len == 0 ? snprintf(candidate, sizeof candidate, "%s", name)
                     : snprintf(candidate, sizeof candidate, "%.*s/%s", static_cast<int>(len),
                                path, name);
    if (n > 0 && static_cast<size_t>(n) < sizeof candidate &&
        is_readable_file(candidate, out, out_size)) {
      return true;
    }
    if (!colon) return false;
    path = colon + 1;
  }
}

}  // namespace torvel::platform
