// The ZIP listing: the stations of one five-character ZIP code.
#include "callbook/listing.h"
#include "callbook/lookups.h"
#include "record/record.h"

namespace torvel::callbook {
namespace {

using record::kZipChars;

// Zero is a match, and a negative result puts the key before the line, so one function serves both
// the search and the end of the listing.
int compare_zip_line(const char* zip, const char* line) {
  char field[kZipChars + 1];
  record::read_field(field, line, record::Field::kZip, kZipChars);
  return compare_texts(zip, field, kZipChars);
}

Listing zip_listing(const DialogueRecord& record) {
  return {Family::kZip, record.zip_code, compare_zip_line, Message::kNothingMatches};
}

}  // namespace

Page zip_first_page(const Options& book, DialogueRecord& record, int list_limit) {
  return first_page(book, zip_listing(record), record, list_limit);
}

// zip_code must still hold the first page's code: it decides where the listing stops.
Page zip_next_page(const Options& book, DialogueRecord& record, int list_limit) {
  return next_page(book, zip_listing(record), record, list_limit);
}

}  // namespace torvel::callbook
