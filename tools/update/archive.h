// The licence archive: the weekly zip whose EN.dat, HD.dat, AM.dat and
// HS.dat torvel-import reads. Every member is looked at before anything is
// unpacked, and the bytes unpacked are counted as they come, since the
// sizes an archive states can lie: a small archive that would unpack to
// gigabytes is refused at its bound, not after it has filled the disk.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

namespace torvel::update {

struct UnpackLimits {
  uint64_t member_bytes = 2ull << 30;  // the most one licence file unpacks to
  uint64_t total_bytes = 4ull << 30;   // the most they unpack to together
};

// Unpacks the licence files of the zip at `archive` into the directory
// `into` (which exists and is empty), each under the name it has in the
// archive. "" when they are there; else why not, as the sysop reads it,
// and the files unpacked so far are removed again. Refused whole: an archive
// that is no zip or fails its consistency check; a member whose name is not
// a plain file name (a path, "..", a directory); a licence file twice (names
// matched case-blind), missing (EN, HD and AM are needed), a link, encrypted,
// packed by a method other than stored or deflated, overlapping another
// member, or unpacking to more than it states or than `limits` allow.
// `stop`, when it becomes non-zero, ends the unpacking.
std::string unpack_licences(const std::string& archive, const std::string& into,
                            const UnpackLimits& limits, const volatile sig_atomic_t* stop);

}  // namespace torvel::update
