// The command line of torvel-mkbook (the sample installation's build calls it
// too, so its options stay as they are).
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace torvel::mkbook {

// Runs the tool on its arguments (without the program name). Help goes to out;
// errors, warnings and progress to err. Gives the exit status: 0 when every
// file was written, 1 otherwise.
int run_mkbook(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// What a caller of --switch adds between the build and its going into
// service, so that the build it checked is the one switched in.
struct SwitchHooks {
  // Runs on the new build's directory once its files are on the disk, before
  // the link is touched. False keeps the build out of service (it is then
  // removed), with the reason in `why`.
  std::function<bool(const std::string& build_dir, std::string& why)> check;
  // Runs right after the link leads to the new build, before older builds
  // are removed, with the signals that stop a process held back.
  std::function<void(const std::string& build_dir)> switched;
};

// As above; with --switch, `hooks` run on the way.
int run_mkbook(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const SwitchHooks& hooks);

}  // namespace torvel::mkbook
