#include "utils/config/updater.hpp"

#include "utils/console.hpp"
#include "utils/errors.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace utils {
namespace {

class FileDescriptor {
 public:
  FileDescriptor(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0666)) {
    if (fd_ < 0) throw OsError(errno, path);
  }
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  std::string read_all() {
    std::string bytes;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw OsError(errno);
      if (n == 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }

  void write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw OsError(errno);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  /// Empties the file and writes `bytes` from its start.
  void replace_with(std::string_view bytes) {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) throw OsError(errno);
    write_all(bytes);
  }

  /// Closes the file; closing completes the writes, so its failure is an error.
  void close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw OsError(errno);
  }

 private:
  int fd_;
};

// A path that cannot be examined counts as absent; one with a NUL byte cannot be handed
// to the system at all, and its part before the NUL names another file.
bool exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// The file's bytes, read through an open for reading and writing, as the update will
// need write access anyway.
std::string read_for_update(const std::string& path) {
  FileDescriptor file(path, O_RDWR);
  std::string bytes = file.read_all();
  file.close();
  return bytes;
}

// Appends why the old content is not back, should restoring it fail as well.
template <class Restore>
[[noreturn]] void fail_restoring(const std::exception_ptr& failure, Restore restore) {
  try {
    restore();
  } catch (const std::exception& second) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& first) {
      throw Error(std::string(first.what()) + "; the previous content could not be written back: " + second.what());
    }
  }
  std::rethrow_exception(failure);
}

// Rewrites the file in place, which keeps its inode, owner, permissions and links. A
// failed write or close puts the previous bytes back.
void write_back(const std::string& path, std::string_view text, std::string_view previous) {
  FileDescriptor file(path, O_RDWR | O_CREAT | O_TRUNC);
  try {
    file.write_all(text);
  } catch (const Error&) {
    fail_restoring(std::current_exception(), [&] {
      file.replace_with(previous);
      file.close();
    });
  }
  try {
    file.close();
  } catch (const Error&) {
    fail_restoring(std::current_exception(), [&] {
      FileDescriptor again(path, O_WRONLY | O_TRUNC);
      again.write_all(previous);
      again.close();
    });
  }
}

std::string error_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& known) {
    return known.what();
  } catch (...) {
    return "";
  }
}

}  // namespace

namespace detail {

void update_file(const std::string& filename, const std::function<void(TextFile&)>& load,
                 const std::function<void()>& apply, const std::function<void(TextFile&)>& dump) {
  console::print_line("开始配置" + filename);
  if (!exists(filename)) {
    console::print_line(filename + "不存在,跳过");
    return;
  }
  try {
    const std::string previous = read_for_update(filename);
    TextFile input(filename, previous);
    load(input);
    apply();
    // The dumper writes into memory first, so that a failing dumper leaves the file as it was.
    TextFile output(filename);
    dump(output);
    write_back(filename, output.bytes(), previous);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (!is_ordinary(error)) throw;
    console::print_line("错误:" + error_text(error));
    return;
  }
  console::print_line("完成配置" + filename);
}

}  // namespace detail

Value default_loader(TextFile& fp) { return yaml::load_file(fp); }

void default_dumper(Value& config, TextFile& fp) { yaml::dump_file(config, fp); }

}  // namespace utils
