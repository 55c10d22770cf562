#include "install/config_place.h"

#include <cstring>

#include "base/text.h"
#include "platform/program.h"

namespace torvel {
namespace {

// Whether c ends a path's directory or drive: the file name follows it.
bool is_name_end(char c) { return c == '/' || c == '\\' || c == ':'; }

// The file-name part of a path: after its last "/", "\" or drive colon.
const char* file_name_of(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (is_name_end(*p)) name = p + 1;
  }
  return name;
}

}  // namespace

size_t config_name_for(const char* program_path, char* out, size_t out_size) {
  // Every run makes this name: the path is measured once and looked at
  // from its end, where the file name lies, rather than copied and searched
  // whole.
  constexpr char kExtension[] = ".CFG";
  const size_t length = strlen(program_path);
  size_t name = length;
  while (name > 0 && !is_name_end(program_path[name - 1])) --name;
  size_t stem = name;
  while (stem < length && program_path[stem] != '.') ++stem;
  // A cut name could be the program itself or some other file: no name then,
  // and the search goes on to the bare name along the search path.
  if (length >= out_size || stem + (sizeof kExtension - 1) >= out_size) {
    out[0] = '\0';
    return 0;
  }
  memcpy(out, program_path, stem);
  memcpy(out + stem, kExtension, sizeof kExtension);
  return stem + (sizeof kExtension - 1);
}

void bare_config_name_for(const char* program_path, char* out, size_t out_size) {
  config_name_for(file_name_of(program_path), out, out_size);
}

ConfigNames config_names_for(const char* program) {
  ConfigNames names;
  config_name_for(program, names.beside, sizeof names.beside);
  bare_config_name_for(program, names.bare, sizeof names.bare);
  return names;
}

void running_program_file(const char* argv0, char (&out)[kPathField]) {
  if (!platform::program_path(argv0, out, sizeof out)) copy_text(out, argv0);
}

void named_program_file(const char* path, char (&out)[kPathField]) {
  if (!platform::real_path_of(path, out, sizeof out)) copy_text(out, path);
}

namespace {

// The bare name along the search path, for a program without its
// configuration beside it: apart, so that the common run pays nothing for it.
[[gnu::noinline]] ConfigFound find_along_search_path(const char* program, RunContext& run,
                                                     ProgramConfigFile& config) {
  char bare[kPathField];
  bare_config_name_for(program, bare, sizeof bare);
  run.paths.set(RunPaths::kConfigPath, bare);
  char on_path[kPathField];
  if (platform::find_on_search_path(bare, on_path, sizeof on_path)) {
    run.paths.set(RunPaths::kConfigPath, on_path);
  }
  ConfigFound found{ConfigPlace::kNotFound, read_program_values(config, run)};
  if (found.values.result != ConfigRead::Result::kCannotOpen) {
    found.place = strchr(run.config_path(), '/') ? ConfigPlace::kSearchPath
                                                 : ConfigPlace::kCurrentDirectory;
  }
  return found;
}

}  // namespace

ConfigFound find_program_config(const char* program, RunContext& run, ProgramConfigFile& config) {
  // Made where the path is kept: every run names its configuration so.
  run.paths.keep(RunPaths::kConfigPath, config_name_for(program, run.paths.room(), kPathField));
  const ConfigRead beside = read_program_values(config, run);
  if (beside.result == ConfigRead::Result::kCannotOpen) {
    return find_along_search_path(program, run, config);
  }
  return {ConfigPlace::kBesideProgram, beside};
}

}  // namespace torvel
