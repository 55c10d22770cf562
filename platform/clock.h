// The system clock, as far as Torvel needs it: the current year.
#pragma once

namespace torvel::platform {

// The current four-digit year. A year set for testing wins; otherwise the
// environment variable TORVEL_CLOCK_YEAR (a test seam for whole-program runs);
// otherwise the system clock.
int current_year();

// 0 returns to the system clock.
void set_year_for_testing(int year);

}  // namespace torvel::platform
