#pragma once
// Which GitHub replies are tried again, and after how long.

#include "utils/http.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace select_server::github {

/// One request is tried at most this often.
inline constexpr int max_tries = 11;

struct RetryDecision {
  enum class Reason { none, retry_after, rate_limit };

  bool retry = false;
  std::chrono::duration<double> wait{0};
  /// What the wait comes from; a 403 names it in a line of its own.
  Reason reason = Reason::none;
  std::string retry_after;  ///< the header as given, when the wait comes from it
};

/// Whether a reply is tried again: any 5xx; a 403 with "Retry-After" or a rate-limit
/// message; a 413 or 429 with a non-empty "Retry-After". The wait comes from
/// "Retry-After", else from the rate limit, else there is none. `body` is the parsed
/// body, nothing when it does not parse. A "Retry-After" that is neither whole seconds
/// nor an HTTP date throws `BadReply`.
RetryDecision decide_retry(const utils::http::ReplyHead& head, const std::optional<nlohmann::json>& body,
                           std::chrono::system_clock::time_point now);

}  // namespace select_server::github
