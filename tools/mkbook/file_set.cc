#include "tools/mkbook/file_set.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace torvel::mkbook {
namespace {

constexpr size_t kBufferSize = 1 << 20;

}  // namespace

bool make_directory(const std::string& dir, Diagnostics& diag) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!ec) return true;
  diag.error(0, "cannot create " + dir + ": " + ec.message());
  return false;
}

FileSet::~FileSet() {
  if (current_ != nullptr) std::fclose(current_);
  for (const Pending& p : pending_) std::remove(p.temporary.c_str());
}

bool FileSet::fail(const std::string& what, const std::string& path) {
  error_ = "cannot " + what + " " + path + ": " + std::strerror(errno);
  return false;
}

bool FileSet::create(const std::string& path) {
  // Named after the process, so two builds into one directory cannot share one.
  Pending p{path, path + ".tmp" + std::to_string(getpid())};
  current_ = std::fopen(p.temporary.c_str(), "wb");
  if (current_ == nullptr) return fail("create", p.temporary);
  pending_.push_back(p);
  buffer_.resize(kBufferSize);
  std::setvbuf(current_, buffer_.data(), _IOFBF, buffer_.size());
  return true;
}

void FileSet::write(const void* data, size_t size) {
  if (current_ != nullptr && size > 0) std::fwrite(data, 1, size, current_);
}

bool FileSet::close() {
  if (current_ == nullptr) return false;
  bool ok = std::ferror(current_) == 0;
  ok = std::fclose(current_) == 0 && ok;
  current_ = nullptr;
  return ok || fail("write", pending_.back().temporary);
}

bool FileSet::commit() {
  while (!pending_.empty()) {
    const Pending& p = pending_.front();
    if (std::rename(p.temporary.c_str(), p.path.c_str()) != 0) return fail("replace", p.path);
    pending_.erase(pending_.begin());
  }
  return true;
}

}  // namespace torvel::mkbook
