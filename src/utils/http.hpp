#pragma once
// The HTTPS client: one RAII wrapper per libcurl easy handle. GET only, at most 30
// redirects by default, http and https only (and never from https to http), content
// decoding on, whole bodies and reply heads bounded, a body that must add up to its
// length, TLS verification always on, proxies from the environment. A request never
// prints.

#include "utils/errors.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace utils::http {

/// A transport failure: no connection, a failed TLS check, too many redirects, a body
/// that broke off, a URL without a scheme.
class HttpError : public Error {
 public:
  using Error::Error;
};

/// A reply status from 400 to 599, raised by `raise_for_status`.
class HttpStatusError : public Error {
 public:
  HttpStatusError(const std::string& message, long status) : Error(message), status_(status) {}
  long status() const noexcept { return status_; }

 private:
  long status_;
};

/// Reply headers in arrival order, looked up without regard to the case of the name.
class Headers {
 public:
  void add(std::string name, std::string value);
  /// The value of the first header called `name`, if any.
  std::optional<std::string> find(std::string_view name) const;
  /// The values of every header called `name`, in arrival order: several lines of one
  /// field form one list.
  std::vector<std::string_view> find_all(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const noexcept { return entries_; }
  void clear() noexcept { entries_.clear(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

/// The decoded body size that a request takes unless it says otherwise: far beyond any
/// reply the tool reads whole, far below what would exhaust memory.
inline constexpr std::uint64_t default_body_limit = 64 * 1024 * 1024;

struct Request {
  std::string url;
  /// Sent in place of the client's default header of the same name.
  std::vector<std::pair<std::string, std::string>> headers;
  long max_redirects = 30;  ///< 0 follows none
  std::string ca_file;      ///< trusted in place of the system store when not empty
  std::optional<std::chrono::milliseconds> connect_timeout;
  /// The longest wait for the next piece of reply data once connected; none: no limit.
  std::optional<std::chrono::milliseconds> read_timeout;
  /// The largest decoded body taken; a longer one fails the transfer with an error that
  /// names the limit. None only where the body never stays in memory.
  std::optional<std::uint64_t> body_limit = default_body_limit;
  /// Refuse http for the URL and for every redirect. Without it, a transfer that starts
  /// on https is still only redirected to https.
  bool https_only = false;
};

/// What the final reply (after redirects) brought.
struct ReplyHead {
  long status = 0;
  std::string reason;  ///< the reply's reason phrase, or the standard one when it has none
  std::string url;     ///< the final URL
  Headers headers;
};

struct Reply : ReplyHead {
  std::string body;
};

/// A reply whose body is read chunk by chunk. The request is sent and its status and
/// headers awaited on construction; the body is read on demand. Ctrl+C while waiting
/// raises `KeyboardInterrupt`.
class StreamedReply {
 public:
  explicit StreamedReply(const Request& request);
  ~StreamedReply();
  StreamedReply(StreamedReply&&) noexcept;
  StreamedReply& operator=(StreamedReply&&) noexcept;

  const ReplyHead& head() const noexcept;

  /// Reads up to `buffer.size()` bytes of the decoded body; 0 at its end. Throws
  /// `HttpError` when the body breaks off, cannot be decoded, passes the request's
  /// body limit or keeps silent beyond its read time-out.
  std::size_t read(std::span<char> buffer);

  /// As `read`, without the copy: the next piece of at most `max_size` bytes, valid
  /// until the next call; empty at the end of the body.
  std::string_view next(std::size_t max_size);

 private:
  struct Transfer;
  std::unique_ptr<Transfer> transfer_;
};

/// Sends a GET and reads the whole body (at most `request.body_limit`), whatever the status.
Reply get(const Request& request);

/// Sends a GET and reads the body to its end without keeping it; the head it returns.
ReplyHead get_and_drop_body(const Request& request);

/// "64 MiB", "4 KiB" or "1000 bytes": a size limit as an error text names it.
std::string size_text(std::uint64_t bytes);

/// Throws `HttpStatusError` for a status from 400 to 599, with a text that gives the
/// code, client or server error, the reason phrase and the final URL.
void raise_for_status(const ReplyHead& head);

/// The standard reason phrase of a status code, or "" for an unknown code.
std::string_view standard_reason(long status);

/// `text` percent-encoded as one URL path segment: RFC 3986 unreserved characters
/// stay, everything else (and a segment that is exactly "." or "..") is escaped.
std::string encode_path_segment(std::string_view text);

/// Length of the scheme at the start of `url` (a letter, then letters, digits, "+", "-"
/// or "."), when a ":" follows it; 0 otherwise.
std::size_t scheme_length(std::string_view url);

/// Readies libcurl's process-wide state; throws `StartupError` when it cannot.
void global_init();

}  // namespace utils::http
