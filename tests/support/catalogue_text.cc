#include "tests/support/catalogue_text.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "driver/catalogue.h"
#include "driver/config.h"
#include "driver/fatal.h"
#include "driver/run.h"
#include "driver/text.h"
#include "driver/user_record.h"
#include "platform/output.h"
#include "tests/support/test_support.h"

namespace torvel::testing {
namespace {

[[noreturn]] void throw_run_ended(int status) { throw RunEnded{status}; }

}  // namespace

CatalogueText::CatalogueText(const std::string& catalogue_path,
                             const std::string& host_config_path, const std::string& record,
                             const std::string& user_file_dir) {
  set_context(&ctx_);
  set_end_run_hook(throw_run_ended);
  snprintf(version_text, sizeof version_text, "%s", kVersion);
  copy_text(ctx_.host_config_path, host_config_path.c_str());
  EXPECT_TRUE(read_host_config(true)) << host_config_path;
  if (!user_file_dir.empty()) copy_text(ctx_.host_dir, user_file_dir.c_str());
  EXPECT_EQ(read_user_record(record.c_str(), true), 1) << "record " << record;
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
  platform::set_output_sink(&out_);
  try {
    print();
  } catch (const RunEnded& ended) {
    ADD_FAILURE() << "the catalogue reader ended the run, status " << ended.status;
  }
  platform::set_output_sink(nullptr);
  return out_;
}

std::string CatalogueText::message(int n) {
  return printed([n] { print_message(static_cast<int16_t>(n)); });
}

std::string CatalogueText::line(int n) {
  return printed([n] { print_catalogue_line(static_cast<int16_t>(n)); });
}

std::string CatalogueText::banner() {
  return printed([] { print_banner_line(); });
}

}  // namespace torvel::testing
