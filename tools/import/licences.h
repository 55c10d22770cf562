// The US licence database's amateur files joined into callbook records.
//
// The files are pipe-separated rows with LF (or CR LF) line ends; column 1 is
// the row type, column 2 the unique system identifier that joins them:
//   EN.dat  names and addresses (the licensee's row, entity type L)
//   HD.dat  licence status and dates
//   AM.dat  operator class and previous call sign
//   HS.dat  history (optional): every dated action on the licence
// Each licence becomes one records-file line of the builder (fields 0 to 14,
// see tools/mkbook/records.h), and each previous call sign that no imported
// station holds becomes a forwarding line "OLDCALL,NEWCALL".
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace torvel::import {

// Columns, counted from 1 as the database documents them.
namespace en {
inline constexpr size_t kId = 2, kCall = 5, kEntityType = 6, kEntityName = 8, kFirst = 9,
                        kMiddle = 10, kLast = 11, kSuffix = 12, kStreet = 16, kCity = 17,
                        kState = 18, kZip = 19, kPoBox = 20;
}
namespace hd {
inline constexpr size_t kId = 2, kStatus = 6, kGrant = 8, kExpiry = 9, kCancellation = 10,
                        kEffective = 43, kLastAction = 44;
}
namespace am {
inline constexpr size_t kId = 2, kClass = 6, kPrevious = 16;
}
namespace hs {
inline constexpr size_t kId = 2, kDate = 5;
}

// The longest row taken, without its line end. The database's rows are a few
// hundred bytes (the sample's longest, in EN.dat, has 149), so a row a
// hundred times longer is a cut or foreign file: it fails the import, with
// nothing written.
inline constexpr size_t kMaxRowBytes = 64 * 1024;

struct ImportOptions {
  bool all_statuses = false;  // otherwise active licences (status A) only
  int current_year = 0;       // expiry years before it are flagged in the remarks
  bool progress = false;      // progress lines even for small files
};

struct ImportSummary {
  size_t licences = 0;        // licensee rows of EN.dat
  size_t stations = 0;        // records written
  size_t forwarding = 0;      // forwarding lines written
  size_t not_active = 0;      // skipped for their status
  size_t without_status = 0;  // no row in HD.dat
  size_t same_call = 0;       // dropped for another licence of the same call sign
  size_t bad_rows = 0;        // reported and skipped
  size_t bad_dates = 0;       // reported; the field stays empty
  size_t bad_codes = 0;       // states and ZIP codes the builder refuses; reported, left empty
};

// Reads dir/EN.dat, dir/HD.dat, dir/AM.dat and, when present, dir/HS.dat
// (names matched case-blind) and appends the records text to *records. Bad
// rows, dates, states and ZIP codes go to `err` as "FILE:LINE: reason", the
// first 100 of each file. False, with the reason on `err`, when a file cannot
// be read or holds a row longer than kMaxRowBytes.
bool import_licences(const std::string& dir, const ImportOptions& options, std::string* records,
                     ImportSummary* summary, std::ostream& err);

}  // namespace torvel::import
