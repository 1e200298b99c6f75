#include "select-server/github/line_writer.hpp"

#include "utils/console.hpp"
#include "utils/errors.hpp"
#include "utils/untrusted_text.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace select_server::github {
namespace {

// A duplicate of standard error, closed at process end and never inherited by children.
class HeldDescriptor {
 public:
  HeldDescriptor() = default;
  ~HeldDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldDescriptor(const HeldDescriptor&) = delete;
  HeldDescriptor& operator=(const HeldDescriptor&) = delete;

  void hold(int fd) {
    const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (duplicate < 0) {
      throw utils::StartupError(std::string("cannot take hold of standard error: ") + std::strerror(errno));
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = duplicate;
  }
  int fd_or(int fallback) const noexcept { return fd_ >= 0 ? fd_ : fallback; }

 private:
  int fd_ = -1;
};

// The client's line writer: one of the process-wide facilities readied at start.
HeldDescriptor held_error_stream;

}  // namespace

void ready_line_writer() { held_error_stream.hold(STDERR_FILENO); }

void write_error_line(std::string_view line) {
  // The lines quote reason phrases, header values and paths from GitHub's replies.
  std::string text = utils::escape_untrusted(line);
  text.push_back('\n');
  utils::console::write_all(held_error_stream.fd_or(STDERR_FILENO), text);
}

}  // namespace select_server::github
