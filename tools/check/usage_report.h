// torvel-check --usage LOG: the sysop's summary of a usage log (the program's
// ;usage-log= file, base/usage_log.h): questions per day and kind, the share
// that found nothing, the busiest hours and the callers.
#pragma once

#include <cstdio>
#include <istream>
#include <string>

namespace torvel::check {

// Prints the summary of the log read from `in` (named `name`) to out.
// Returns the number of lines that were no usage line (they are counted and
// left out).
int report_usage(std::istream& in, const std::string& name, FILE* out);

}  // namespace torvel::check
