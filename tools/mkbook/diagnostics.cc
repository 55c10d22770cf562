/*
 * Collects errors and warnings as text for one later print, while progress lines go out at once,
 * flushed. Counting and keeping are separate: past the limit a message still counts, so the
 * failure stays visible. Reading records also decides whether later build steps are announced.
 */
#include "tools/mkbook/diagnostics.h"

namespace torvel::mkbook {
namespace {

std::string with_line(uint32_t line, const std::string& reason) {
  if (line == 0) return reason;
  return "line " + std::to_string(line) + ": " + reason;
}

}  // namespace

std::string quoted(std::string_view text) {
  // Exactly 80 characters are shown whole; 81 give the first 80, then the dots and "(81
  // characters)".
  if (text.size() <= kQuoted) return "\"" + std::string(text) + "\"";
  return "\"" + std::string(text.substr(0, kQuoted)) + "...\" (" + std::to_string(text.size()) +
         " characters)";
}

void Diagnostics::error(uint32_t line, const std::string& reason) {
  if (errors_.size() < kKept) errors_.push_back(with_line(line, reason));
  ++error_count_;
}

void Diagnostics::warning(uint32_t line, const std::string& reason) {
  if (warnings_.size() < kKept) warnings_.push_back(with_line(line, reason));
  ++warning_count_;
}

void Diagnostics::print(std::ostream& out, const std::string& source) const {
  std::string prefix = source.empty() ? "" : source + ": ";
  for (const std::string& e : errors_) out << prefix << e << "\n";
  // With 130 errors, 100 are kept and this reports 30 more.
  if (error_count_ > errors_.size()) {
    out << prefix << (error_count_ - errors_.size()) << " more errors not shown\n";
  }
  for (const std::string& w : warnings_) out << prefix << "warning: " << w << "\n";
  if (warning_count_ > warnings_.size()) {
    out << prefix << (warning_count_ - warnings_.size()) << " more warnings not shown\n";
  }
}

void Progress::record_read(size_t count) {
  if (out_ == nullptr || count % kEvery != 0) return;
  // First set at record 100000 and never cleared, so step() speaks from then on even without
  // forced_.
  large_ = true;
  *out_ << "torvel-mkbook: " << count << " records read\n" << std::flush;
}

void Progress::step(const std::string& what) {
  if (out_ == nullptr || !(forced_ || large_)) return;
  *out_ << "torvel-mkbook: " << what << "\n" << std::flush;
}

}  // namespace torvel::mkbook
