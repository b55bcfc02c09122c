// A temporary directory under /tmp for the tests, removed
// with everything in it when the object goes out of scope.
#ifndef KORRBUCH_TESTS_SUPPORT_TEMP_DIR_H_
#define KORRBUCH_TESTS_SUPPORT_TEMP_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace korrbuch::testing {

// Gives a test its own uniquely named directory, with helpers that write and read whole files by
// path; an empty path_ marks a failed creation, for ok() and the destructor alike.
class TempDir {
 public:
  TempDir() {
    std::string pattern = "/tmp/korrbuch-frame-XXXXXX";
    // mkdtemp overwrites the X's in place, so pattern holds the real name only after the call.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // With ec a failed removal is dropped rather than thrown out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // A copy's destructor would delete the directory while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // Needs ok(): with an empty path_, "a" would become "/a", in the root directory.
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A file that cannot be opened gives "", the same as an empty one.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace korrbuch::testing

#endif  // KORRBUCH_TESTS_SUPPORT_TEMP_DIR_H_
