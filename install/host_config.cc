#include "install/host_config.h"

#include <cstring>
#include <initializer_list>

#include "run/text_lines.h"

namespace torvel {
namespace {

// The counted lines of the host's configuration that a run takes.
constexpr int kStationNameLine = 4;
constexpr int kHostDirLine = 5;
constexpr int kNodeNameLine = 11;
constexpr int kNodeLocationLine = 12;

// The field a counted line goes to; none for the lines a run does not take.
// The host's directory is one of the run's paths: kept whole, in RunPaths.
struct Field {
  char* text = nullptr;
  size_t size = 0;
  bool path = false;
};
template <size_t N>
Field field(char (&text)[N]) {
  return {text, N};
}
Field field_of_line(RunContext& run, int counted) {
  switch (counted) {
    case kStationNameLine: return field(run.station_name);
    case kHostDirLine: return {nullptr, 0, true};
    case kNodeNameLine: return field(run.node_name);
    case kNodeLocationLine: return field(run.node_location);
    default: return {};
  }
}

// The text of a line into its field, cut to the field.
void take_text(Field field, LineText text) {
  const size_t length = text.length < field.size - 1 ? text.length : field.size - 1;
  memcpy(field.text, text.text, length);
  field.text[length] = '\0';
}

void clear_taken(RunContext& run) {
  for (char* field : {run.station_name, run.node_name, run.node_location}) field[0] = '\0';
  run.paths.clear(RunPaths::kHostDir);
}

}  // namespace

ConfigRead read_host_config(RunContext& run) {
  clear_taken(run);
  platform::File file;
  if (!file.open(run.host_config_path(), platform::File::kWholeFile)) {
    return {ConfigRead::Result::kCannotOpen};
  }
  LinesInPlace lines(file);
  int counted = 0;
  for (;;) {
    const TextLines::Read read = lines.next();
    if (read == TextLines::Read::kEnd) return {};
    const LineText line = lines.line();
    bool refused = read == TextLines::Read::kTooLong;
    if (!refused && line.length > 0 && line.text[0] == '#') continue;
    ++counted;
    // The lines taken, cut at their comment.
    const Field to = refused ? Field{} : field_of_line(run, counted);
    const LineText text = to.text != nullptr || to.path ? lines.uncommented() : LineText{};
    refused = refused || (to.path && text.length > kLongestPathValue);
    if (refused) {
      clear_taken(run);
      return {ConfigRead::Result::kLineTooLong, lines.number()};
    }
    if (to.text != nullptr) take_text(to, text);
    if (to.path) run.paths.set(RunPaths::kHostDir, text.text, text.length);
  }
}

}  // namespace torvel
