// Building the callbook's four families (callbkc, callbkn, callbks, callbkz:
// a sorted data file and a sparse index each) from the records.
//
// Every data file begins with a line that no search can find (the reader's
// window always skips the line at the block position, and block 0 begins at
// byte 0); its key fields are empty, so it sorts before every record. The
// records follow in the family's order, equal keys in input order. Forwarding
// lines go only into the call-sign family.
//
// Index entry i is the key of the first line that begins after byte i * B: a
// line that begins exactly at i * B is skipped by the reader's window setup,
// so it does not count. Entries cover every block after which a line begins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "callbook/format.h"
#include "tools/mkbook/diagnostics.h"
#include "tools/mkbook/records.h"

namespace torvel::mkbook {

enum class Layout { kCurrent, kOld };

inline constexpr int32_t kDefaultBlockSize = 4096;
// The reader takes the entry count as a signed 16-bit number in both layouts.
inline constexpr int32_t kMaxEntries = 32767;

// The data files' first line, without its line end.
inline constexpr std::string_view kFirstLine = "      ,,,,,,,,,,,,,,";

// The file that marks a build as the sample callbook a first install
// serves: a switch from it to the node's own data is never a shrink. A build
// that is no sample removes one it finds in its directory.
inline constexpr char kSampleMarker[] = "SAMPLE";
inline constexpr std::string_view kSampleMarkerText =
    "the sample callbook: a build that replaces it is never refused as a shrink\n";

struct Options {
  Layout layout = Layout::kCurrent;
  int32_t block_size = kDefaultBlockSize;
  int entry_size[4] = {};  // by Family; 0: the family's largest
  bool sample = false;     // write kSampleMarker with the files
};

// The block size for a records file of `records_bytes`: the default,
// doubled until every index stays within kMaxEntries with a tenth to spare.
// torvel-import --out and the weekly update choose it so.
int32_t block_size_for(size_t records_bytes);

// Largest block size the layout's header holds: seven digits and a terminator
// in the text slot, unsigned 16-bit in the OLD header.
int32_t max_block_size(Layout layout);

// The entry sizes the reader can search with: room for the whole key where its
// comparison needs it (six call-sign characters, five ZIP characters, the
// state key with its NUL), and no more than the family's entry buffer.
struct EntrySizeRange {
  int min;
  int max;
};
EntrySizeRange entry_size_range(callbook::Family family);
int entry_size_of(const Options& options, callbook::Family family);

// The reason the options cannot make a callbook, or "".
std::string check_options(const Options& options);

// The eight file names, index and data file of each family.
std::vector<std::string> callbook_file_names();

// False, with an error in diag for each, when one of the eight names in dir
// holds something a build may not replace (anything but a regular file).
bool check_callbook_outputs(const std::string& dir, Diagnostics& diag);

// The stations of the callbook in dir (the lines of its name family, which
// holds no forwarding line, but its first), or -1 when it has none to read.
long long stations_in_callbook(const std::string& dir);

// A build of `stations` that would replace the callbook in `dir` of more
// than twice as many: the reason to refuse it, naming `option`, or "". A
// licence file cut short or a bad export looks like this; a real callbook
// does not lose half its stations from one week to the next. The sample
// (a regular file kSampleMarker in dir) is no real callbook: "".
std::string shrink_problem(const std::string& dir, size_t stations, const std::string& option);

// Writes the eight files into dir (created when missing), and the sample's
// marker with them when options.sample (else removes a marker there once
// the files are in). Removes the
// temporaries that killed builds left there first. False, with the
// reasons in diag, when the records cannot make a callbook the reader serves
// (an index beyond kMaxEntries, say), one of the names holds what may not be
// replaced, or a file cannot be written; no file is replaced then. Warns
// about call signs that more than one line carries.
bool build_callbook(const Records& records, const std::string& dir, const Options& options,
                    Diagnostics& diag, Progress& progress);

}  // namespace torvel::mkbook
