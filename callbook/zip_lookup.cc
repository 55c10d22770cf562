// The ZIP listing: the stations of one five-character ZIP code.
#include "callbook/listing.h"
#include "callbook/lookups.h"
#include "present/record.h"

namespace torvel::callbook {
namespace {

constexpr int16_t kNoSuchZip = 35;
constexpr size_t kZipChars = 5;

int compare_zip_line(const char* zip, const char* line) {
  char field[kZipChars + 1];
  present::read_field(field, line, 11, kZipChars);
  return compare_texts(zip, field, kZipChars);
}

}  // namespace

int zip_first_page(DialogueRecord& record) {
  return first_page({Family::kZip, record.zip_code, compare_zip_line, kNoSuchZip}, record);
}

int zip_next_page(DialogueRecord& record) {
  return next_page({Family::kZip, record.zip_code, compare_zip_line, kNoSuchZip}, record);
}

}  // namespace torvel::callbook
