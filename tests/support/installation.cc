#include "tests/support/installation.h"

#include <filesystem>

#include "run/dialogue_record.h"
#include "run/user_record.h"

namespace torvel::testing {

void Installation::SetUp() {
  std::filesystem::create_directories(dir.file("bin"));
  std::filesystem::copy_file(std::string(TORVEL_BIN_DIR) + "/torvel", program());
  program_config(dir.file("dlg/"));
  dir.write("host/HOST.CFG", "# host settings\nname\nport\nbaud\nNODE-7\n" + dir.file("host/") +
                                 "\n6\n7\n8\n9\n10\neleven\ntwelve\n");
  // Record k: call "QkAB", text "Tk"; languages 0, 1, 7 and 200.
  const int languages[] = {0, 1, 7, 200};
  std::string users(4 * kDosUserLayout.record_size, '\0');
  for (int k = 0; k < 4; ++k) {
    char* r = users.data() + k * kDosUserLayout.record_size;
    snprintf(r + kUserCallOffset, 7, "Q%dAB", k);
    r[kDosUserLayout.language_offset] = static_cast<char>(languages[k]);
    snprintf(r + kDosUserLayout.first_name_offset, 13, "T%d", k);
  }
  dir.write("host/INF.SYS", users);
  dir.write("msg/english.txt", numbered_catalogue());
  std::string german = "# Zeilen\n";
  for (int n = 1; n <= 18; ++n) german += "Z" + std::to_string(n) + "\n";
  german += "#\nHallo $U ($I) bei $c\n";
  for (int n = 3; n <= 40; ++n) german += "#\n{" + std::to_string(n) + "}\n";
  dir.write("msg/german.txt", german);
  std::filesystem::create_directories(dir.file("dlg"));
}

void Installation::program_config(const std::string& dialogue_dir, const std::string& where,
                                  const std::string& layout, int list_limit) {
  // The order of the lines carries the meaning, as none has a key; the catalogues come last,
  // English as language 0 and then German.
  dir.write(where, "; test configuration\n" + dir.file("host/HOST.CFG") + "\n" + dialogue_dir +
                       "\n" + dir.file("callbook/") + "\n" + layout + "\n" +
                       std::to_string(list_limit) + "\n" + dir.file("msg/english.txt") +
                       "  ; language 0\n" + dir.file("msg/german.txt") + "\n");
}

void Installation::build_callbook(const std::string& records, const std::string& whitepages,
                                  const std::vector<std::string>& extra) {
  dir.write("records.txt", records);
  dir.write("whitepages.txt", whitepages);
  std::filesystem::create_directories(dir.file("callbook"));
  std::filesystem::create_directories(dir.file("host/wp"));
  std::vector<std::string> argv = {std::string(TORVEL_BIN_DIR) + "/torvel-mkbook",
                                   "--records",
                                   dir.file("records.txt"),
                                   "--out",
                                   dir.file("callbook"),
                                   "--whitepages",
                                   dir.file("whitepages.txt"),
                                   "--whitepages-out",
                                   dir.file("host/wp")};
  argv.insert(argv.end(), extra.begin(), extra.end());
  // A failed assertion leaves only this function, so the calling test goes on unless it checks for
  // that.
  ProgramResult r = run_program(argv);
  ASSERT_EQ(r.status, 0) << r.err;
}

ProgramResult Installation::step(const std::string& call, const std::string& sequence,
                                 const std::string& record, std::vector<std::string> words,
                                 const std::vector<std::string>& env) {
  std::vector<std::string> argv = {program(), call, sequence, "0", record};
  argv.insert(argv.end(), words.begin(), words.end());
  return run_program(argv, dir.path(), env);
}

void Installation::saved_at(const std::string& dialogue_file, int sequence) {
  std::string record = dir.read(dialogue_file);
  ASSERT_EQ(record.size(), kDialogueRecordSize);
  // Bytes 2 and 3: the sequence number of the run that saved it, plus 1.
  const unsigned mark = static_cast<unsigned>(sequence + 1);
  record[2] = static_cast<char>(mark & 0xFF);
  record[3] = static_cast<char>(mark >> 8);
  dir.write(dialogue_file, record);
}

}  // namespace torvel::testing
