#include "platform/clock.h"

#include <cstdlib>
#include <ctime>

namespace torvel::platform {
namespace {
int g_test_year = 0;
}

int current_year() {
  if (g_test_year != 0) return g_test_year;
  if (const char* year = getenv("TORVEL_CLOCK_YEAR")) {
    int y = atoi(year);
    if (y > 0) return y;
  }
  time_t now = time(nullptr);
  struct tm local;
  if (!localtime_r(&now, &local)) return 1970;
  return local.tm_year + 1900;
}

void set_year_for_testing(int year) { g_test_year = year; }

}  // namespace torvel::platform
