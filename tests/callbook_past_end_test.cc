// A key after every line of its data file gets the answer of a key between two
// lines: the scan meets the end of the file as it would meet a later line.
// Only a line that cannot be read ends a search quietly.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "callbook/browse.h"
#include "callbook/call_lookup.h"
#include "callbook/listing.h"
#include "callbook/name_lookup.h"
#include "tests/callbook_support.h"

namespace torvel::callbook {
namespace {

using testing::book_record;

struct Layout {
  bool old_layout;
  int32_t block;  // 4096: one window of the whole file, narrowed to its end
};

class PastTheEndTest : public testing::CallbookFixture, public ::testing::WithParamInterface<Layout> {
 protected:
  void SetUp() override {
    CallbookFixture::SetUp();
    book.old_layout = GetParam().old_layout;
    list_limit = 4;
    // Forty stations whose call signs, surnames, cities and ZIP codes all
    // ascend together, so the same lines serve every family.
    lines_ = {testing::kFirstLine};
    for (int i = 0; i < 40; ++i) {
      char call[8], name[8], zip[8];
      snprintf(call, sizeof call, "Q 1A%c%c", 'A' + i / 26, 'A' + i % 26);
      snprintf(name, sizeof name, "N%02d", i);
      snprintf(zip, sizeof zip, "%05d", 10000 + i);
      lines_.push_back(book_record(call, name, "ANN", "", name, "PA", zip));
    }
  }

  void write_all() {
    for (Family f : {Family::kCall, Family::kName, Family::kState, Family::kZip}) {
      testing::write_book(dir, f, lines_, GetParam().block, GetParam().old_layout);
    }
  }

  int32_t at(size_t i) const { return testing::line_start(lines_, i, book.old_layout); }

  std::vector<std::string> lines_;
};

struct Question {
  const char* what;
  // Asks with the book and the list limit; true when the answer offers more:
  // a surname found, a listing page that is not the last.
  std::function<bool(const Book&, DialogueRecord&, int)> ask;
  const char* not_found;
  bool sets_list_pos = false;  // the surname search: where its browse list starts
};

const Question kQuestions[] = {
    {"call sign Q9ZZZ", [](const Book& book, DialogueRecord&, int) {
       call_sign_lookup(book, "Q9ZZZ");
       return false;
     }, "<30>\n"},
    {"surname ZED", [](const Book& book, DialogueRecord& r, int) {
       snprintf(r.surname, sizeof r.surname, "ZED");
       return surname_search(book, r) != 0;
     }, "<32>\n", true},
    {"city PA ZZZ", [](const Book& book, DialogueRecord& r, int list_limit) {
       snprintf(r.state_key, sizeof r.state_key, "PAZZZ");
       return state_first_page(book, r, list_limit) == Page::kMore;
     }, "<35>\n"},
    {"state ZZ", [](const Book& book, DialogueRecord& r, int list_limit) {
       snprintf(r.state_key, sizeof r.state_key, "ZZZZZ");
       return state_first_page(book, r, list_limit) == Page::kMore;
     }, "<35>\n"},
    {"ZIP 99999", [](const Book& book, DialogueRecord& r, int list_limit) {
       snprintf(r.zip_code, sizeof r.zip_code, "99999");
       return zip_first_page(book, r, list_limit) == Page::kMore;
     }, "<35>\n"},
};

TEST_P(PastTheEndTest, EachQuestionSaysItsNotFound) {
  write_all();
  for (const Question& q : kQuestions) {
    DialogueRecord r;
    r.list_pos = -7;
    EXPECT_FALSE(run([&] { return q.ask(book, r, list_limit); })) << q.what;
    EXPECT_EQ(q.not_found, take_output()) << q.what;
    // The surname list starts at the last surname; the listings keep theirs.
    EXPECT_EQ(q.sets_list_pos ? at(40) : -7, r.list_pos) << q.what;
  }
  DialogueRecord r;
  r.list_pos = at(40);
  EXPECT_EQ(Page::kLast, run([&] { return surname_list_page(book, r, list_limit); }));
  EXPECT_EQ("N39\n", take_output());
}

TEST_P(PastTheEndTest, AnUnreadableLastLineStaysQuiet) {
  lines_.back() += std::string(1, '\0');
  write_all();
  for (const Question& q : kQuestions) {
    DialogueRecord r;
    r.list_pos = -7;
    EXPECT_FALSE(run([&] { return q.ask(book, r, list_limit); })) << q.what;
    EXPECT_EQ("", take_output()) << q.what;
    EXPECT_EQ(-7, r.list_pos) << q.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PastTheEndTest,
                         ::testing::Values(Layout{false, 4096}, Layout{true, 4096},
                                           Layout{false, 600}, Layout{true, 600}),
                         [](const auto& info) {
                           return std::string(info.param.old_layout ? "Old" : "Current") +
                                  "Block" + std::to_string(info.param.block);
                         });

}  // namespace
}  // namespace torvel::callbook
