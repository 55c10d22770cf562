#include "tools/check/aprs_check.h"

#include <sstream>
#include <vector>

#include "aprs/answer.h"
#include "platform/file.h"
#include "platform/host_path.h"
#include "tools/aprs/book.h"
#include "tools/aprs/options.h"

namespace torvel::check {
namespace {

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The words of $NAME in an ExecStart line: split at white space.
void add_words(const std::string& value, std::vector<std::string>* args) {
  std::istringstream words(value);
  for (std::string word; words >> word;) args->push_back(word);
}

}  // namespace

bool read_environment_file(const std::string& path, std::map<std::string, std::string>* values,
                           std::string* why) {
  platform::File file;
  if (!file.open(path.c_str(), platform::File::kWholeFile)) {
    platform::OpenFailure failure;
    platform::describe_open_failure(path.c_str(), failure);
    *why = "cannot read " + path + (failure.reason[0] ? std::string(": ") + failure.reason : "");
    return false;
  }
  std::string text;
  char buffer[4096];
  // A settings file is a few lines; one far longer is no settings file.
  constexpr size_t kLongest = 64 * 1024;
  for (;;) {
    const long n = file.read(buffer, sizeof buffer);
    if (n < 0) {
      *why = "cannot read " + path;
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kLongest) {
      *why = path + " is over 64 KB: no settings file";
      return false;
    }
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = trimmed(line.substr(equals + 1));
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
      value = value.substr(1, value.size() - 2);
    }
    (*values)[trimmed(line.substr(0, equals))] = value;
  }
  return true;
}

void check_aprs(Report& report, const std::string& settings, const std::string& program) {
  std::map<std::string, std::string> values;
  std::string why;
  if (!read_environment_file(settings, &values, &why)) {
    report.fault("APRS settings: " + why);
    return;
  }
  // The command line torvel-aprs.service gives the service.
  std::vector<std::string> args = {"--call", values["APRS_CALL"]};
  add_words(values["APRS_TNC"], &args);
  args.push_back("--path");
  args.push_back(values["APRS_PATH"]);
  add_words(values["APRS_OPTIONS"], &args);
  const aprs_service::ParsedOptions parsed = aprs_service::parse_options(args);
  if (values["APRS_CALL"].empty()) {
    report.fault("APRS settings " + settings + ": APRS_CALL names no call (CALL-SSID, SSID 0 to 15)");
    return;
  }
  if (parsed.result != aprs_service::ParsedOptions::Result::kRun) {
    report.fault("APRS settings " + settings + ": " + parsed.problem);
    return;
  }
  const aprs_service::Options& o = parsed.options;
  report.ok("APRS settings " + settings + ": answering " + aprs::address_text(o.station.call) +
            " through " + (o.device.empty() ? o.kiss_host + ":" + o.kiss_port : o.device));
  // The callbook it will answer from, looked up as a question would be.
  const std::string service_program = o.program.empty() ? program : o.program;
  aprs::Question question;
  question.kind = aprs::QuestionKind::kCall;
  question.call = o.station.call.call;
  const aprs_service::Answer answer = aprs_service::answer_from(service_program, question, 2000);
  report.check(answer.failure.empty(),
               "APRS: the callbook of " + service_program + " answers a call sign",
               "APRS: the callbook of " + service_program + " cannot answer: " + answer.failure);
}

}  // namespace torvel::check
