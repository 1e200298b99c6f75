#pragma once
// Temporary working folders for tests, removed with everything in them.

#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

namespace test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  /// `name` inside the folder.
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
  pid_t owner_ = ::getpid();
};

/// Writes `bytes` to `file`, replacing what it held.
void write_file(const std::filesystem::path& file, std::string_view bytes);

/// The whole content of `file`; fails the test when it cannot be read.
std::string read_file(const std::filesystem::path& file);

}  // namespace test_support
