#include "platform/clock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace torvel::platform {
namespace {
int g_test_year = 0;

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 to the 1st of January of `year` (proleptic Gregorian).
int64_t days_to_year(int64_t year) {
  int64_t y = year - 1;
  return 365 * (year - 1970) + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400) -
         (492 - 19 + 4);  // the same leap-day count up to 1969
}

// The clock read as a system call. time() goes through the vDSO, whose first
// use in a process faults in two pages and looks up the symbol: several times
// a system call, for a program that reads the clock a few times and exits.
time_t system_time() {
#ifdef SYS_time
  return static_cast<time_t>(syscall(SYS_time, nullptr));
#else
  return time(nullptr);
#endif
}

}  // namespace

int year_at(time_t now) {
  const int64_t day = floor_div(static_cast<int64_t>(now), 86400);
  // A display reads the clock for each of its dates, all on one day: the
  // year of a day inside a UTC year is worked out once. Zero, no year yet, so
  // that the two stay out of the program's initialised data.
  static int64_t known_day = 0;
  static int known_year = 0;
  if (known_year != 0 && day == known_day) return known_year;
  // 400 Gregorian years are 146097 days; the estimate is at most one year off.
  int64_t year = 1970 + floor_div(day * 400, 146097);
  while (days_to_year(year) > day) --year;
  while (days_to_year(year + 1) <= day) ++year;
  if (day != days_to_year(year) && day != days_to_year(year + 1) - 1) {
    known_day = day;
    known_year = static_cast<int>(year);
    return known_year;
  }
  struct tm local;
  if (!localtime_r(&now, &local)) return static_cast<int>(year);
  return local.tm_year + 1900;
}

int current_year() {
  if (g_test_year != 0) return g_test_year;
  // Looked up once a process: the clock itself is read for every date.
  static const int seam_year = [] {
    const char* year = getenv("TORVEL_CLOCK_YEAR");
    return year ? atoi(year) : 0;
  }();
  if (seam_year > 0) return seam_year;
  return year_at(system_time());
}

void set_year_for_testing(int year) { g_test_year = year; }

long long monotonic_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace torvel::platform
