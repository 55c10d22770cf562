// The command line of torvel-mkbook (the sample installation's build calls it
// too, so its options stay as they are).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace torvel::mkbook {

// Runs the tool on its arguments (without the program name). Help goes to out;
// errors, warnings and progress to err. Gives the exit status: 0 when every
// file was written, 1 otherwise.
int run_mkbook(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace torvel::mkbook
