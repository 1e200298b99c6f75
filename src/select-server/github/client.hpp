#pragma once
// Our GitHub REST API client: unauthenticated GETs with their own user-agent, spaced
// 0.25 s apart, retried and waited on as GitHub's replies ask.

#include "select-server/github/endpoint.hpp"
#include "select-server/github/line_writer.hpp"
#include "select-server/github/retry_policy.hpp"
#include "select-server/github/timing.hpp"
#include "select-server/settings.hpp"
#include "utils/http.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace select_server::github {

/// The spacing between the requests of one client.
inline constexpr std::chrono::milliseconds request_spacing{250};
/// The connect time-out of every try, and its longest wait for reply data, as shipped.
inline constexpr std::chrono::seconds request_timeout{15};
/// The wait before a request that got 202 is sent again.
inline constexpr std::chrono::seconds accepted_wait{2};
/// How often a request that keeps getting 202 is sent again before it fails.
inline constexpr int max_accepted_repeats = 10;
/// How many 301s one request follows before it fails.
inline constexpr int max_followed_moves = 5;

struct ClientOptions {
  std::string base_url;                  ///< the API's scheme and host, no path
  std::vector<std::string> other_hosts;  ///< GitHub's web, upload and status hosts
  std::string ca_file;                   ///< trusted in place of the system store when not empty
  /// The connect time-out of every try, and its longest wait for each piece of reply data.
  std::chrono::milliseconds timeout = request_timeout;
  Timing timing = Timing::real();
  std::function<void(std::string_view)> write_line = write_error_line;
};

/// The options of the tool's GitHub client under `settings`.
ClientOptions client_options(const Settings& settings);

/// A reply below 400: the parsed body and the reply's headers.
struct Response {
  nlohmann::json data;
  utils::http::Headers headers;
};

class Client {
 public:
  explicit Client(ClientOptions options);

  /// GETs a path below the base URL or an absolute URL on GitHub's hosts. Throws
  /// `GithubError` (or a kind of it) for a reply of 400 or more, `utils::http::HttpError`
  /// when the tries are used up, `BadReply` or `DisallowedUrl` for what it cannot use.
  Response request(std::string_view path_or_url);

  /// The URL that `request(path_or_url)` is sent to first; `DisallowedUrl` as there.
  std::string url_of(std::string_view path_or_url) const { return endpoint_.resolve(path_or_url).url; }

  /// The parsed body of `request`.
  nlohmann::json get(std::string_view path_or_url) { return request(path_or_url).data; }

 private:
  void keep_spacing();
  Response send(Target target);
  utils::http::Reply send_with_retries(const Target& target);
  /// On a 403, the line that says how long the client waits, if it waits on anything.
  void report_wait(const RetryDecision& decision) const;
  /// One try's reply, and why its body broke off when it did.
  struct Try {
    utils::http::Reply reply;
    std::exception_ptr broken_body;
  };
  Try send_once(const Target& target) const;
  Target follow_move(const Target& requested, const std::string& location);

  ClientOptions options_;
  Endpoint endpoint_;
  std::optional<std::chrono::steady_clock::time_point> last_request_end_;
};

}  // namespace select_server::github
