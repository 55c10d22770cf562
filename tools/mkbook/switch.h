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
//
// One build at a time: a second switch running at once could remove the
// first one's fresh directory as an older build.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "tools/mkbook/diagnostics.h"

namespace torvel::mkbook {

// The fresh sibling of `link` for a build started at `now`: link + "." +
// YYYYMMDDTHHMMSS (UTC), with "-2", "-3" ... when that name is taken. "" with
// the reason in diag when `link` cannot be switched: a real directory or a
// file in its place.
std::string new_build_dir(const std::string& link, std::time_t now, Diagnostics& diag);

struct SwitchResult {
  std::string previous;              // the build the link led to before, or ""
  std::vector<std::string> removed;  // older builds removed
};

// Points `link` at `build_dir` in one rename. Then removes the builds of
// `link` other than the new one and the previous one (that one too when
// remove_previous). False, with the reason in diag, when the link cannot be
// replaced; the installation then still shows the previous build.
bool switch_link(const std::string& link, const std::string& build_dir, bool remove_previous,
                 SwitchResult& result, Diagnostics& diag);

// `path` without the separators at its end ("callbook/" gives "callbook").
std::string without_trailing_separators(std::string path);

}  // namespace torvel::mkbook
