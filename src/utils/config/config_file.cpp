#include "utils/config/config_file.hpp"

#include "utils/errors.hpp"
#include "utils/interrupt.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace utils::config_file {
namespace {

class FileDescriptor {
 public:
  // O_NONBLOCK and O_NOCTTY keep the open itself from waiting on, or taking over, a
  // device or FIFO that stands at the path; such files are refused right after.
  FileDescriptor(const std::string& path, int flags)
      : fd_(::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666)) {
    if (fd_ < 0) throw OsError(errno, path);
  }
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  /// The file's size; fails unless it is a regular file, as a FIFO would never end
  /// and a device such as /dev/zero would never stop growing the buffer.
  std::size_t regular_file_size(const std::string& path) const {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) throw OsError(errno, path);
    if (!S_ISREG(status.st_mode)) throw Error("not a regular file: '" + path + "'");
    return static_cast<std::size_t>(status.st_size);
  }

  std::string read_all() {
    std::string bytes;
    char buffer[65536];
    for (;;) {
      interrupt::raise_if_pending();
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw OsError(errno);
      if (n == 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }

  /// Makes sure the blocks for `size` bytes exist. Where the file system cannot reserve
  /// at all, the write goes on unreserved, as it would without this step.
  void reserve(std::size_t size) {
    if (size == 0) return;
    int result = 0;
    do {
      result = ::posix_fallocate(fd_, 0, static_cast<off_t>(size));
    } while (result == EINTR);
    if (result == 0 || result == EOPNOTSUPP || result == EINVAL) return;
    throw OsError(result);
  }

  /// Writes `bytes` over the file from its start, then cuts it to their length. The
  /// blocks of the old content stay in use until the cut, so writing the old bytes back
  /// after a failure needs no room that another writer could have taken meanwhile.
  void overwrite(std::string_view bytes) {
    write_over(bytes);
    cut(bytes.size());
  }

  /// Writes `bytes` from the file's start; `written()` tells how far it came.
  void write_over(std::string_view bytes) {
    written_ = 0;
    while (!bytes.empty()) {
      const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(written_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw OsError(errno);
      bytes.remove_prefix(static_cast<std::size_t>(n));
      written_ += static_cast<std::size_t>(n);
    }
  }
  std::size_t written() const noexcept { return written_; }

  void cut(std::size_t length) {
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) throw OsError(errno);
  }

  /// Closes the file; closing completes the writes, so its failure is an error.
  void close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw OsError(errno);
  }

 private:
  int fd_;
  std::size_t written_ = 0;
};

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

}  // namespace

// A path with a NUL byte cannot be handed to the system at all, and its part before the
// NUL names another file.
bool exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// Opened for reading and writing, as the update will need write access anyway.
std::string read_for_update(const std::string& path) {
  FileDescriptor file(path, O_RDWR);
  file.regular_file_size(path);
  std::string bytes = file.read_all();
  file.close();
  return bytes;
}

// Nothing is cut before the new text is in place: the file ends up truncated and
// written, without ever passing through an empty state.
void write_back(const std::string& path, std::string_view text, std::string_view previous) {
  FileDescriptor file(path, O_RDWR | O_CREAT);
  const std::size_t length = file.regular_file_size(path);
  try {
    file.reserve(std::max(text.size(), previous.size()));
  } catch (const Error&) {
    // A reservation that fails part way keeps what it took: the kernel may have grown the
    // file by the blocks it got, and where the file system cannot reserve, the C library
    // writes zeros past the end itself. The content below the old length is unchanged.
    fail_restoring(std::current_exception(), [&] { file.cut(length); });
  }
  try {
    file.overwrite(text);
  } catch (const Error&) {
    fail_restoring(std::current_exception(), [&] {
      // Beyond where the failed write stopped, the old bytes are still in place. Writing
      // only as far puts them back even where the write failed for the offset alone (a
      // file size limit below the old length), and claims no room of its own.
      const std::size_t reached = std::min(file.written(), previous.size());
      file.write_over(previous.substr(0, reached));
      file.cut(previous.size());
      file.close();
    });
  }
  try {
    file.close();
  } catch (const Error&) {
    fail_restoring(std::current_exception(), [&] {
      FileDescriptor again(path, O_WRONLY);
      again.overwrite(previous);
      again.close();
    });
  }
}

}  // namespace utils::config_file
