// Installing a new callbook while users are connected: the configured
// callbook directory is a symbolic link to one build, each build goes into a
// fresh sibling directory, and a new link renamed over the old one switches
// the installation in one step (a rename replaces a link atomically). A run
// follows the link once at its start, so it reads either the old build or the
// new one, never a mix.
//
//   callbook -> callbook.20261220T101500     the link the configuration names
//   callbook.20261220T101500/                the build it leads to
//   callbook.20261219T093000/                the previous build, kept
//   callbook.lock                            held while a build of the link runs
//   callbook.switch4711 -> callbook.2026...  the new link, for its rename
//
// One build of a link at a time: each holds the link's lock from before it
// reads its records until its older builds are removed, so no build can take
// another's directory for an older one. The files and their directories are
// on the disk before the link is renamed, and the link's directory after.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "tools/mkbook/diagnostics.h"

namespace torvel::mkbook {

// The lock of the builds of `link`: link + ".lock", a regular file that is
// kept (removing it would let a third build lock another file of that name).
// It is held with flock, which the system lets go when its holder ends in
// whatever way, so no crash leaves it held. The holder writes who it is into
// it, for the refusal of the next.
class BuildLock {
 public:
  BuildLock() = default;
  BuildLock(const BuildLock&) = delete;
  BuildLock& operator=(const BuildLock&) = delete;
  ~BuildLock();

  // Takes the lock without waiting, and writes `what` (the records file,
  // say) with the process number and time into it. False, with the reason
  // in diag, when another build holds it (named from what it wrote) or the
  // lock's name holds a link or anything but a regular file.
  bool acquire(const std::string& link, const std::string& what, Diagnostics& diag);

  static std::string file_name(const std::string& link) { return link + ".lock"; }

 private:
  int fd_ = -1;
};

// "" when `link` can be switched: a symbolic link or nothing. Otherwise why
// not, with the commands that make a real directory in its place a link.
std::string switch_problem(const std::string& link);

// Makes the fresh sibling of `link` for a build started at `now`, of mode
// kDirectoryMode: link + "." + YYYYMMDDTHHMMSS (UTC), with "-2", "-3" ...
// when that name is taken. The directory is made by this call and by no
// other, so no two builds share one. "" with the reason in diag when none
// can be made.
std::string new_build_dir(const std::string& link, std::time_t now, Diagnostics& diag);

struct SwitchResult {
  std::string previous;              // the build the link led to before, or ""
  bool previous_removed = false;     // by remove_previous
  std::vector<std::string> removed;  // older builds removed, the previous one not counted
};

// Points `link` at `build_dir` in one rename, `build_dir` and its files being
// on the disk already: flushes the link's directory before (for the build's
// entry) and after (for the link). Then removes the builds of `link` other
// than the new one and the previous one (that one too when remove_previous).
// New links that killed builders left beside the link are removed before,
// each with a warning in diag.
// False, with the reason in diag, when the link cannot be replaced; the
// installation then still shows the previous build. Call it holding the
// link's BuildLock. `switched`, when given, runs right after the rename with
// the signals that stop a process held back from before the rename until it
// returns, so that what it records (the sysop's line) goes with the switch.
bool switch_link(const std::string& link, const std::string& build_dir, bool remove_previous,
                 SwitchResult& result, Diagnostics& diag,
                 const std::function<void()>& switched = {});

// A warning in diag when a directory on the way to `link` lets in only its
// owner: the service's account, if it is another, then cannot read any build.
void warn_if_only_the_owner_reaches(const std::string& link, Diagnostics& diag);

// `path` without the separators at its end ("callbook/" gives "callbook").
std::string without_trailing_separators(std::string path);

}  // namespace torvel::mkbook
