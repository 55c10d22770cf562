// The system clock, as far as Torvel needs it: the current year, and the
// monotonic clock the tools time their waits by.
#pragma once

#include <ctime>

namespace torvel::platform {

// The current four-digit year. A year set for testing wins; otherwise the
// environment variable TORVEL_CLOCK_YEAR (a test seam for whole-program runs);
// otherwise the system clock.
int current_year();

// The local year at `now`. Worked out from the UTC day, since no time zone is
// a day or more away from UTC; the local time is asked for (and the time zone
// read) only on the first and the last day of a UTC year.
int year_at(time_t now);

// 0 returns to the system clock.
void set_year_for_testing(int year);

// Milliseconds of the monotonic clock, for time-outs and idle times.
long long monotonic_ms();

}  // namespace torvel::platform
