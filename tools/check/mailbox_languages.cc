#include "tools/check/mailbox_languages.h"

#include <cctype>
#include <cstring>

#include "base/text.h"
#include "platform/file.h"
#include "platform/host_path.h"
#include "run/text_lines.h"

namespace torvel::check {
namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(const char* line) {
  std::string text = line;
  while (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  const size_t first = text.find_first_not_of(" \t");
  return first == std::string::npos ? "" : text.substr(first);
}

// The mailbox's own spelling of a language and the name of the catalogue that
// Torvel ships for it.
struct Alias {
  const char* mailbox;
  const char* catalogue;
};
constexpr Alias kAliases[] = {{"francais", "french"}, {"deutsch", "german"}};

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The file's name without its directory and extension, in lower case.
std::string stem(const std::string& path) {
  const size_t slash = path.find_last_of("/\\:");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return lower(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
}

std::string file_name(const std::string& path) {
  const size_t slash = path.find_last_of("/\\:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::string> read_mailbox_languages(const std::string& path, std::string* why) {
  platform::File file;
  if (!file.open(path.c_str(), platform::File::kWholeFile)) {
    platform::OpenFailure failure;
    platform::describe_open_failure(path.c_str(), failure);
    *why = "cannot be read" + (failure.reason[0] ? std::string(": ") + failure.reason : "");
    return {};
  }
  TextLines lines(file);
  std::vector<std::string> names;
  long count = -1;
  TextLines::Read read;
  while ((read = lines.next()) == TextLines::Read::kLine) {
    const std::string text = trimmed(lines.text());
    if (text.empty() || text[0] == '#') continue;
    if (count < 0) {
      count = read_decimal(text.c_str());
      if (count <= 0) {
        *why = "line " + std::to_string(lines.number()) + " " + text +
               " names no number of languages";
        return {};
      }
      continue;
    }
    names.push_back(text.substr(0, text.find_first_of(" \t")));
    if (static_cast<long>(names.size()) == count) return names;
  }
  *why = read == TextLines::Read::kTooLong
             ? "line " + std::to_string(lines.number()) + " is too long"
             : "announces " + std::to_string(count < 0 ? 0 : count) + " languages and names " +
                   std::to_string(names.size());
  return {};
}

bool catalogue_serves(const std::string& catalogue_path, const std::string& language) {
  const std::string name = stem(catalogue_path);
  const std::string wanted = lower(language);
  if (name == wanted) return true;
  for (const Alias& alias : kAliases) {
    if (wanted == alias.mailbox && name == alias.catalogue) return true;
  }
  return false;
}

void check_mailbox_languages(Report& report, const Installation& inst,
                             const std::string& mailbox) {
  if (!inst.config_read) return;
  const std::string path =
      lower(file_name(mailbox)) == "langue.sys"
          ? mailbox
          : mailbox + (mailbox.empty() || mailbox.back() == '/' ? "" : "/") + "langue.sys";
  std::string why;
  const std::vector<std::string> languages = read_mailbox_languages(path, &why);
  if (languages.empty()) {
    report.fault("mailbox languages: " + path + " " + why);
    return;
  }
  const std::vector<std::string>& catalogues = inst.catalogues;
  const std::string theirs = std::to_string(languages.size()) + " (" + joined(languages) + ")";
  if (catalogues.size() != languages.size()) {
    std::vector<std::string> ours;
    for (const std::string& c : catalogues) ours.push_back(file_name(c));
    const std::string effect =
        catalogues.size() < languages.size()
            ? "its users of the languages past the list's end are answered from language 0's"
            : "the catalogues past the mailbox's languages serve no user of it";
    report.fault("mailbox languages: the language list has " +
                 std::to_string(catalogues.size()) + " catalogues (" + joined(ours) + "), " +
                 path + " " + theirs + ": " + effect);
  }
  bool in_order = catalogues.size() == languages.size();
  for (size_t n = 0; n < languages.size() && n < catalogues.size(); ++n) {
    if (catalogue_serves(catalogues[n], languages[n])) continue;
    in_order = false;
    report.fault("mailbox languages: language " + std::to_string(n) + " is " + languages[n] +
                 " (the mailbox's OL " + std::to_string(n + 1) + "), but the list's catalogue " +
                 std::to_string(n) + " is " + catalogues[n] +
                 ": name its catalogue after the language (" + lower(languages[n]) +
                 ".txt), in the mailbox's order");
  }
  if (in_order) {
    report.ok("mailbox languages: the language list holds " + path + "'s " + theirs +
              ", in its order");
  }
}

}  // namespace torvel::check
