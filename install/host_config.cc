#include "install/host_config.h"

#include <cstring>

#include "base/text.h"
#include "run/text_lines.h"

namespace torvel {
namespace {

// The counted lines of the host's configuration that a run takes.
constexpr int kStationNameLine = 4;
constexpr int kHostDirLine = 5;
constexpr int kNodeNameLine = 11;
constexpr int kNodeLocationLine = 12;

void cut_at_comment(char* line) { line[uncommented_length(line)] = '\0'; }

}  // namespace

ConfigRead read_host_config(RunContext& run) {
  char* taken[] = {run.station_name, run.host_dir, run.node_name, run.node_location};
  for (char* field : taken) field[0] = '\0';
  platform::File file;
  if (!file.open(run.host_config_path, platform::File::kWholeFile)) {
    return {ConfigRead::Result::kCannotOpen};
  }
  TextLines lines(file);
  int counted = 0;
  for (;;) {
    const TextLines::Read read = lines.next();
    if (read == TextLines::Read::kEnd) return {};
    char* line = lines.text();
    bool refused = read == TextLines::Read::kTooLong;
    if (!refused && line[0] == '#') continue;
    ++counted;
    if (!refused) {
      cut_at_comment(line);
      refused = counted == kHostDirLine && strlen(line) > kLongestPathValue;
    }
    if (refused) {
      for (char* field : taken) field[0] = '\0';
      return {ConfigRead::Result::kLineTooLong, lines.number()};
    }
    switch (counted) {
      case kStationNameLine: copy_text(run.station_name, line); break;
      case kHostDirLine: copy_text(run.host_dir, line); break;
      case kNodeNameLine: copy_text(run.node_name, line); break;
      case kNodeLocationLine: copy_text(run.node_location, line); break;
      default: break;
    }
  }
}

}  // namespace torvel
