#include "install/host_config.h"

#include <cstring>

#include "run/text_lines.h"

namespace torvel {
namespace {

// The counted lines of the host's configuration that a run takes.
constexpr int kStationNameLine = 4;
constexpr int kHostDirLine = 5;
constexpr int kNodeNameLine = 11;
constexpr int kNodeLocationLine = 12;

// The field a counted line goes to; none for the lines a run does not take.
struct Field {
  char* text = nullptr;
  size_t size = 0;
};
template <size_t N>
Field field(char (&text)[N]) {
  return {text, N};
}
Field field_of_line(RunContext& run, int counted) {
  switch (counted) {
    case kStationNameLine: return field(run.station_name);
    case kHostDirLine: return field(run.host_dir);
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

}  // namespace

ConfigRead read_host_config(RunContext& run) {
  char* taken[] = {run.station_name, run.host_dir, run.node_name, run.node_location};
  for (char* field : taken) field[0] = '\0';
  platform::File file;
  if (!file.open(run.host_config_path, platform::File::kWholeFile)) {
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
    const LineText text = to.text != nullptr ? lines.uncommented() : LineText{};
    refused = refused || (counted == kHostDirLine && text.length > kLongestPathValue);
    if (refused) {
      for (char* field : taken) field[0] = '\0';
      return {ConfigRead::Result::kLineTooLong, lines.number()};
    }
    if (to.text != nullptr) take_text(to, text);
  }
}

}  // namespace torvel
