#include "install/config_place.h"

#include <cstring>

#include "base/text.h"
#include "platform/program.h"

namespace torvel {
namespace {

// The file-name part of a path: after its last "/", "\" or drive colon.
const char* file_name_of(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  }
  return name;
}

}  // namespace

void config_name_for(const char* program_path, char* out, size_t out_size) {
  // A cut name could be the program itself or some other file: no name then,
  // and the search goes on to the bare name along the search path.
  const size_t kExtension = 4;  // ".CFG"
  if (strlen(program_path) >= out_size) {
    out[0] = '\0';
    return;
  }
  copy_text(out, out_size, program_path);
  char* name = out + (file_name_of(out) - out);
  if (char* dot = strchr(name, '.')) *dot = '\0';
  if (strlen(out) + kExtension >= out_size) {
    out[0] = '\0';
    return;
  }
  append_text(out, out_size, ".CFG");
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
  copy_text(run.config_path, bare);
  char on_path[kPathField];
  if (platform::find_on_search_path(bare, on_path, sizeof on_path)) {
    copy_text(run.config_path, on_path);
  }
  ConfigFound found{ConfigPlace::kNotFound, read_program_values(config, run)};
  if (found.values.result != ConfigRead::Result::kCannotOpen) {
    found.place = strchr(run.config_path, '/') ? ConfigPlace::kSearchPath
                                               : ConfigPlace::kCurrentDirectory;
  }
  return found;
}

}  // namespace

ConfigFound find_program_config(const char* program, RunContext& run, ProgramConfigFile& config) {
  config_name_for(program, run.config_path, sizeof run.config_path);
  const ConfigRead beside = read_program_values(config, run);
  if (beside.result == ConfigRead::Result::kCannotOpen) {
    return find_along_search_path(program, run, config);
  }
  return {ConfigPlace::kBesideProgram, beside};
}

}  // namespace torvel
