// What the tools' reports share in their wording.
#pragma once

#include <string>

namespace torvel::tools {

// "1 file", "2 files": `many` where the plural is not the word with an "s".
inline std::string counted(long long n, const std::string& one, const std::string& many = "") {
  return std::to_string(n) + " " + (n == 1 ? one : many.empty() ? one + "s" : many);
}

}  // namespace torvel::tools
