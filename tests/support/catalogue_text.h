// The texts a user is shown, as the program's own catalogue reader prints
// them: tests state what a run must print through this instead of copying the
// wording of a catalogue.
#pragma once

#include <string>

#include "run/context.h"
#include "run/messages.h"

namespace torvel::testing {

class CatalogueText {
 public:
  // Opens the catalogue at `catalogue_path` with the macros filled as a run
  // fills them: the host's texts from the host configuration at
  // `host_config_path`, the user's from record `record` of its INF.SYS (or of
  // the INF.SYS in `user_file_dir`, ending with "/", when one is given).
  CatalogueText(const std::string& catalogue_path, const std::string& host_config_path,
                const std::string& record = "0", const std::string& user_file_dir = "");
  ~CatalogueText();
  CatalogueText(const CatalogueText&) = delete;
  CatalogueText& operator=(const CatalogueText&) = delete;

  // The message, every line with its line feed.
  std::string message(Message message);
  // The catalogue line as the record display prints it, with its blank.
  std::string line(CatalogueLine line);
  // The banner line before the main menu's help.
  std::string banner();

 private:
  template <typename F>
  std::string printed(F print);

  RunContext ctx_;
  std::string out_;
};

}  // namespace torvel::testing
