#include "tests/support/catalogue_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "run/banner.h"
#include "run/catalogue.h"
#include "run/fatal.h"
#include "base/text.h"
#include "install/host_config.h"
#include "run/user_record.h"
#include "platform/output_capture.h"
#include "tests/support/test_support.h"

namespace torvel::testing {
namespace {

// Unwinds to printed() instead of ending the process, so a fatal catalogue error becomes a test
// failure.
[[noreturn]] void throw_run_ended(int status) { throw RunEnded{status}; }

}  // namespace

CatalogueText::CatalogueText(const std::string& catalogue_path,
                             const std::string& host_config_path, const std::string& record,
                             const std::string& user_file_dir) {
  set_context(&ctx_);
  set_end_run_hook(throw_run_ended);
  ctx_.paths.set(RunPaths::kHostConfigPath, host_config_path.c_str());
  EXPECT_TRUE(read_host_config(ctx_).read()) << host_config_path;
  if (!user_file_dir.empty()) ctx_.paths.set(RunPaths::kHostDir, user_file_dir.c_str());
  // The caller is the record's own user, as the host would name them.
  char users[kPathField];
  compose_user_file_path(users);
  char caller[kUserCallField] = {};
  if (FILE* f = fopen(users, "rb")) {
    if (fseek(f, std::stol(record) * static_cast<long>(kDosUserLayout.record_size), SEEK_SET) ==
        0) {
      size_t got = fread(caller, 1, sizeof caller - 1, f);
      (void)got;
    }
    fclose(f);
  }
  EXPECT_TRUE(read_user_record(record.c_str(), caller) == UserRecordRead::kRead)
      << "record " << record;
  EXPECT_TRUE(open_catalogue_file(catalogue_path.c_str())) << catalogue_path;
}

CatalogueText::~CatalogueText() {
  close_catalogue();
  set_end_run_hook(nullptr);
  set_context(nullptr);
}

template <typename F>
std::string CatalogueText::printed(F print) {
  out_.clear();
  platform::capture_output(&out_);
  try {
    print();
  } catch (const RunEnded& ended) {
    ADD_FAILURE() << "the catalogue reader ended the run, status " << ended.status;
  }
  platform::capture_output(nullptr);
  return out_;
}

std::string CatalogueText::message(Message message) {
  return printed([message] { print_message(message); });
}

std::string CatalogueText::line(CatalogueLine line) {
  return printed([line] { print_catalogue_line(line); });
}

std::string CatalogueText::banner() {
  return printed([] { print_banner_line(); });
}

}  // namespace torvel::testing
