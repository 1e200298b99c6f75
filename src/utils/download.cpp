#include "utils/download.hpp"

#include "utils/console.hpp"
#include "utils/errors.hpp"
#include "utils/http.hpp"
#include "utils/interrupt.hpp"
#include "utils/progress_bar.hpp"
#include "utils/untrusted_text.hpp"
#include "utils/utils.hpp"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace utils {
namespace {

constexpr std::size_t chunk_size = 8192;
// Chunks are gathered before they reach the disk, so a fast transfer costs few writes.
// Larger gatherings measured slower: the bytes have left the processor's cache by the
// time the kernel copies them.
constexpr std::size_t file_buffer_size = 64 * 1024;
constexpr const char* browser_user_agent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/111.0.0.0 Safari/537.36";

// The target file, opened for raw bytes: emptied when it exists, created when not.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path) : fd_(open_for_writing(path)) { buffer_.reserve(file_buffer_size); }
  ~OutputFile() {
    try {
      close();
    } catch (...) {
      // Only reached while another failure is on its way out; that one is reported.
    }
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view bytes) {
    // Eight chunks of 8192 bytes fill the buffer exactly, so the ninth triggers the write. Pieces
    // are never split: one above the limit would grow the buffer.
    if (buffer_.size() + bytes.size() > file_buffer_size) flush();
    buffer_.append(bytes);
  }

  void close() {
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    try {
      flush_to(fd);
    } catch (...) {
      ::close(fd);
      throw;
    }
    // Linux closes the descriptor even when the call is interrupted; a Ctrl+C there
    // stays pending for the next blocking point.
    if (::close(fd) != 0 && errno != EINTR) throw OsError(errno);
  }

 private:
  void flush() { flush_to(fd_); }

  // Opening can block (a FIFO that nobody reads), and Ctrl+C there is the user's
  // interrupt, not a failed download.
  static int open_for_writing(const std::string& path) {
    while (true) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd >= 0) return fd;
      if (errno != EINTR) throw OsError(errno, path);
      interrupt::raise_if_pending();
    }
  }

  void flush_to(int fd) {
    std::string_view rest = buffer_;
    while (!rest.empty()) {
      const ssize_t written = ::write(fd, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) {
        interrupt::raise_if_pending();
        continue;
      }
      if (written < 0) {
        buffer_.clear();
        throw OsError(errno);
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    buffer_.clear();
  }

  int fd_;
  std::string buffer_;
};

std::uint64_t content_length(const http::Headers& headers) {
  const auto value = headers.find("Content-Length");
  if (!value) throw Error("'content-length'");
  std::uint64_t size = 0;
  const char* end = value->data() + value->size();
  // The parse must use up the whole value: "12x" stops early, "-1" is no unsigned number and a
  // value above 64 bits is out of range, so all three throw.
  const auto [stop, error] = std::from_chars(value->data(), end, size);
  if (value->empty() || error != std::errc() || stop != end) throw Error("invalid Content-Length: '" + *value + "'");
  return size;
}

void fetch(const Settings& settings, const std::string& url, const std::string& local_filepath,
           const std::vector<std::pair<std::string, std::string>>& headers) {
  http::Request request;
  request.url = url_to_fetch(settings, url);
  request.headers = headers;
  request.ca_file = settings.ca_file;
  // The body goes straight to the file, so its size is the server's affair.
  request.body_limit.reset();
  // Declared in the reverse of the closing order: file, then bar, then reply.
  http::StreamedReply reply(request);
  http::raise_for_status(reply.head());
  const std::uint64_t size = content_length(reply.head().headers);
  ProgressBar bar("下载文件 " + local_filepath, size, BarIo::standard_error());
  OutputFile file(local_filepath);
  for (std::string_view chunk = reply.next(chunk_size); !chunk.empty(); chunk = reply.next(chunk_size)) {
    file.write(chunk);
    bar.advance(chunk.size());
  }
  file.close();
  bar.close();
}

std::string text_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& known) {
    return known.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

std::string_view network_location(std::string_view url) {
  std::string_view rest = url;
  if (const std::size_t scheme = http::scheme_length(url); scheme > 0) rest.remove_prefix(scheme + 1);
  if (!rest.starts_with("//")) return {};
  rest.remove_prefix(2);
  return rest.substr(0, rest.find_first_of("/?#"));
}

std::string url_to_fetch(const Settings& settings, const std::string& url) {
  // The whole address, scheme included, follows the base with no separator added, so the base must
  // end with its own.
  return network_location(url) == settings.github_web_host ? settings.github_mirror_base + url : url;
}

bool download_file(const Settings& settings, const std::string& url, const std::string& local_filepath) {
  const std::vector<std::pair<std::string, std::string>> headers = {{"user-agent", browser_user_agent}};
  try {
    fetch(settings, url, local_filepath, headers);
    return true;
  } catch (...) {
    if (!is_ordinary(std::current_exception())) throw;
    console::print_line("下载错误:" + escape_untrusted(text_of(std::current_exception())));
    return false;
  }
}

bool download(const std::string& url, const std::string& local_filepath) {
  return download_file(readied_settings(), url, local_filepath);
}

}  // namespace utils
