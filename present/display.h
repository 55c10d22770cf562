// The two ways a callbook record is printed.
#pragma once

namespace torvel::present {

// Address block, three dates, two further texts. The lookup that shows it
// adds the white-pages line.
void full_display(const char* line);

// One line: call sign, class and the name.
void list_line(const char* line);

}  // namespace torvel::present
