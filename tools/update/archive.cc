#include "tools/update/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/host_path.h"
#include "tools/update/installation.h"

namespace torvel::update {
namespace {

// What torvel-import reads; EN, HD and AM it needs, HS it takes when there.
constexpr const char* kLicenceFiles[] = {"EN", "HD", "AM", "HS"};
constexpr int kNeededFiles = 3;

// --- the member table as the archive lays it out ---------------------------
// libzip reads the members; their places in the file, which it does not
// tell, are read here to find members that share bytes.

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64LocatorSize = 20;
constexpr size_t kEnd64Size = 56;
constexpr size_t kEntrySize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kLongestComment = 0xFFFF;
// A licence archive holds a handful of members; a table larger than this is
// not one.
constexpr uint64_t kLargestTable = 64ull << 20;

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const unsigned char* p) {
  return static_cast<uint32_t>(get16(p)) | static_cast<uint32_t>(get16(p + 2)) << 16;
}
uint64_t get64(const unsigned char* p) {
  return static_cast<uint64_t>(get32(p)) | static_cast<uint64_t>(get32(p + 4)) << 32;
}

bool read_at(int fd, uint64_t at, size_t size, std::vector<unsigned char>& out) {
  out.resize(size);
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, out.data() + done, size - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

struct Extent {
  uint64_t from;  // the member's local header
  uint64_t to;    // the byte after its data
  std::string name;
};

// The extents of the members, in the order of the table; false when the
// table cannot be read (libzip, which read it first, then refused it too).
bool read_extents(int fd, uint64_t file_size, std::vector<Extent>& extents) {
  std::vector<unsigned char> tail;
  const uint64_t tail_size = std::min<uint64_t>(file_size, kEndSize + kLongestComment);
  if (tail_size < kEndSize || !read_at(fd, file_size - tail_size, tail_size, tail)) return false;
  size_t end = tail_size - kEndSize + 1;
  do {
    --end;
    if (get32(&tail[end]) == kEndSignature && end + kEndSize + get16(&tail[end + 20]) == tail_size) {
      break;
    }
  } while (end > 0);
  if (get32(&tail[end]) != kEndSignature) return false;
  const uint64_t end_at = file_size - tail_size + end;
  uint64_t count = get16(&tail[end + 10]);
  uint64_t table_size = get32(&tail[end + 12]);
  uint64_t table_at = get32(&tail[end + 16]);
  if (count == 0xFFFF || table_size == 0xFFFFFFFF || table_at == 0xFFFFFFFF) {
    std::vector<unsigned char> locator, end64;
    if (end_at < kEnd64LocatorSize ||
        !read_at(fd, end_at - kEnd64LocatorSize, kEnd64LocatorSize, locator) ||
        get32(&locator[0]) != kEnd64LocatorSignature ||
        !read_at(fd, get64(&locator[8]), kEnd64Size, end64) || get32(&end64[0]) != kEnd64Signature) {
      return false;
    }
    count = get64(&end64[32]);
    table_size = get64(&end64[40]);
    table_at = get64(&end64[48]);
  }
  std::vector<unsigned char> table;
  if (table_size > kLargestTable || !read_at(fd, table_at, table_size, table)) return false;
  size_t at = 0;
  for (uint64_t k = 0; k < count; ++k) {
    if (at + kEntrySize > table.size() || get32(&table[at]) != kEntrySignature) return false;
    const unsigned char* entry = &table[at];
    uint64_t packed = get32(entry + 20);
    const uint32_t unpacked = get32(entry + 24);
    const size_t name_size = get16(entry + 28), extra_size = get16(entry + 30);
    uint64_t offset = get32(entry + 42);
    if (at + kEntrySize + name_size + extra_size + get16(entry + 32) > table.size()) return false;
    // The 64-bit sizes, in their order, for the fields that hold all ones.
    for (size_t e = at + kEntrySize + name_size; e + 4 <= at + kEntrySize + name_size + extra_size;) {
      const size_t size = get16(&table[e + 2]);
      if (get16(&table[e]) == 0x0001) {
        size_t f = e + 4;
        auto take = [&](uint64_t& field) {
          if (f + 8 <= e + 4 + size) field = get64(&table[f]), f += 8;
        };
        uint64_t ignored = 0;
        if (unpacked == 0xFFFFFFFF) take(ignored);
        if (packed == 0xFFFFFFFF) take(packed);
        if (offset == 0xFFFFFFFF) take(offset);
      }
      e += 4 + size;
    }
    std::vector<unsigned char> local;
    if (!read_at(fd, offset, kLocalSize, local) || get32(&local[0]) != kLocalSignature) {
      return false;
    }
    extents.push_back({offset, offset + kLocalSize + get16(&local[26]) + get16(&local[28]) + packed,
                       std::string(reinterpret_cast<const char*>(entry + kEntrySize), name_size)});
    at += kEntrySize + name_size + extra_size + get16(entry + 32);
  }
  return true;
}

// --- names ------------------------------------------------------------------

bool plain_name(const std::string& name) {
  if (name.empty() || name.find("..") != std::string::npos) return false;
  for (size_t k = 0; k < name.size(); ++k) {
    const char c = name[k];
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      (c >= '0' && c <= '9') || c == '_';
    if (!word && (k == 0 || (c != '.' && c != '-'))) return false;
  }
  return true;
}

// The name with every byte that is no printable ASCII as \xNN.
std::string shown(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Unpacks member `index` to `path`, counting what comes against the member's
// stated size and the bounds.
std::string unpack_member(zip_t* zip, zip_uint64_t index, const std::string& name,
                          uint64_t stated, const std::string& path, const UnpackLimits& limits,
                          uint64_t& total, const volatile sig_atomic_t* stop) {
  std::unique_ptr<zip_file_t, FileCloser> member(zip_fopen_index(zip, index, 0));
  if (!member) return "cannot unpack the archive's member " + name + ": " + zip_strerror(zip);
  const int fd = platform::open_host_path(
      path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot create " + path + ": " + std::strerror(errno);
  std::vector<char> buffer(1 << 16);
  uint64_t done = 0;
  std::string problem;
  while (problem.empty()) {
    if (stop && *stop) {
      problem = "stopped by a signal";
      break;
    }
    const zip_int64_t n = zip_fread(member.get(), buffer.data(), buffer.size());
    if (n < 0) {
      problem = "cannot unpack the archive's member " + name + ": " +
                zip_file_strerror(member.get());
      break;
    }
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
    total += static_cast<uint64_t>(n);
    if (done > stated) {
      problem = "the archive's member " + name + " unpacks to more than the " +
                std::to_string(stated) + " bytes it states";
    } else if (done > limits.member_bytes) {
      problem = "the archive's member " + name + " unpacks to more than " +
                std::to_string(limits.member_bytes) + " bytes (member-bytes)";
    } else if (total > limits.total_bytes) {
      problem = "the archive's licence files unpack to more than " +
                std::to_string(limits.total_bytes) + " bytes together (unpacked-bytes)";
    }
    for (zip_int64_t at = 0; problem.empty() && at < n;) {
      const ssize_t w = write(fd, buffer.data() + at, static_cast<size_t>(n - at));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) problem = "cannot write " + path + ": " + std::strerror(errno);
      at += w < 0 ? 0 : w;
    }
  }
  if (problem.empty() && done != stated) {
    problem = "the archive's member " + name + " unpacks to " + std::to_string(done) +
              " bytes, not the " + std::to_string(stated) + " it states";
  }
  if (close(fd) != 0 && problem.empty()) {
    problem = "cannot write " + path + ": " + std::strerror(errno);
  }
  return problem;
}

}  // namespace

std::string unpack_licences(const std::string& archive, const std::string& into,
                            const UnpackLimits& limits, const volatile sig_atomic_t* stop) {
  const int fd = platform::open_host_path(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    return "the archive " + archive + " is no readable file: " + unreadable(archive);
  }
  std::vector<Extent> extents;
  const bool laid_out = read_extents(fd, static_cast<uint64_t>(st.st_size), extents);
  int error = 0;
  // libzip takes the descriptor, and closes it with the archive.
  std::unique_ptr<zip_t, ZipCloser> zip(zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!zip) {
    close(fd);
    zip_error_t why;
    zip_error_init_with_code(&why, error);
    std::string text = archive + " is no zip archive (" + zip_error_strerror(&why) + ")";
    zip_error_fini(&why);
    return text;
  }
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (!laid_out || count < 0 || static_cast<uint64_t>(count) != extents.size()) {
    return archive + " is no zip archive (its member table cannot be read)";
  }

  std::map<std::string, zip_uint64_t> picked;  // licence file -> member
  for (zip_uint64_t k = 0; k < static_cast<zip_uint64_t>(count); ++k) {
    const char* raw = zip_get_name(zip.get(), k, ZIP_FL_ENC_RAW);
    const std::string name = raw ? raw : "";
    if (!plain_name(name)) {
      return "the archive " + archive + " holds a member that is no plain file name: " +
             shown(name) + "; nothing unpacked";
    }
    for (const char* wanted : kLicenceFiles) {
      if (lower(name) != lower(std::string(wanted) + ".dat")) continue;
      auto [it, fresh] = picked.emplace(wanted, k);
      if (!fresh) {
        return "the archive " + archive + " holds " + wanted + ".dat twice (" +
               zip_get_name(zip.get(), it->second, ZIP_FL_ENC_RAW) + " and " + name +
               "); nothing unpacked";
      }
    }
  }
  for (int k = 0; k < kNeededFiles; ++k) {
    if (picked.count(kLicenceFiles[k]) == 0) {
      return "the archive " + archive + " holds no " + kLicenceFiles[k] + ".dat";
    }
  }
  // Members that share bytes make a small archive unpack to many times its
  // size; no archive a packer wrote has them.
  std::vector<Extent> sorted = extents;
  std::sort(sorted.begin(), sorted.end(),
            [](const Extent& a, const Extent& b) { return a.from < b.from; });
  for (size_t k = 1; k < sorted.size(); ++k) {
    if (sorted[k].from < sorted[k - 1].to) {
      return "the archive " + archive + " holds members that overlap (" +
             shown(sorted[k - 1].name) + " and " + shown(sorted[k].name) + "); nothing unpacked";
    }
  }

  struct Taken {
    zip_uint64_t index;
    std::string name;
    uint64_t size;
  };
  std::vector<Taken> taken;
  for (const auto& [wanted, index] : picked) {
    const std::string name = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
    zip_stat_t member;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_stat_index(zip.get(), index, 0, &member) != 0 ||
        zip_file_get_external_attributes(zip.get(), index, 0, &system, &attributes) != 0) {
      return "cannot read the archive's member " + name + ": " + zip_strerror(zip.get());
    }
    const mode_t type = (attributes >> 16) & S_IFMT;
    if (system == ZIP_OPSYS_UNIX && type != 0 && type != S_IFREG) {
      return "the archive's member " + name + " is no regular file (a link?); nothing imported";
    }
    if ((member.valid & ZIP_STAT_ENCRYPTION_METHOD) && member.encryption_method != ZIP_EM_NONE) {
      return "the archive's member " + name + " is encrypted; nothing unpacked";
    }
    if (member.comp_method != ZIP_CM_STORE && member.comp_method != ZIP_CM_DEFLATE) {
      return "the archive's member " + name + " is packed by method " +
             std::to_string(member.comp_method) +
             ", not stored or deflated as the licence archive is; nothing unpacked";
    }
    taken.push_back({index, name, member.size});
  }
  uint64_t total = 0;
  std::string problem;
  std::vector<std::string> written;
  for (const Taken& t : taken) {
    const std::string path = into + "/" + t.name;
    problem = unpack_member(zip.get(), t.index, t.name, t.size, path, limits, total, stop);
    written.push_back(path);
    if (!problem.empty()) break;
  }
  if (!problem.empty()) {
    for (const std::string& path : written) unlink(path.c_str());
    return problem + (problem == "stopped by a signal" ? "" : "; nothing imported");
  }
  return "";
}

}  // namespace torvel::update
