/*
 * Recognises GitHub's rate limits by the wording of a reply's "message" and turns header values
 * into waits. Both kinds of wait are differences from the caller's `now` in seconds as doubles, or
 * a plain count of seconds, and pass through `clamped`, so they are never negative or too long.
 */
#include "select-server/github/rate_limit.hpp"

#include "select-server/github/http_date.hpp"
#include "utils/unicode.hpp"

#include <algorithm>

namespace select_server::github {
namespace {

using Seconds = std::chrono::duration<double>;

// Longer waits are clamped: past a few decades the wait is endless for any user (Ctrl+C
// ends it), and the clamp keeps absurd header values from overflowing the clock.
constexpr double longest_wait_seconds = 1e9;

// A run of ASCII digits as a number of seconds; nothing for anything else.
std::optional<double> whole_seconds(std::string_view text) {
  // Without this an empty text would pass the loop and count as zero seconds.
  if (text.empty()) return std::nullopt;
  double value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The cap is ten times the longest wait because the number may also be a time since the epoch:
    // 1700000000 is above 1e9 but must come through unchanged. It also stops a long run of digits
    // from growing to infinity.
    value = std::min(value * 10 + (c - '0'), longest_wait_seconds * 10);
  }
  return value;
}

Seconds clamped(double seconds) { return Seconds(std::clamp(seconds, 0.0, longest_wait_seconds)); }

template <class Duration>
double epoch_seconds(std::chrono::time_point<std::chrono::system_clock, Duration> time) {
  return std::chrono::duration_cast<Seconds>(time.time_since_epoch()).count();
}

}  // namespace

std::optional<std::string> message_of(const nlohmann::json& body) {
  if (!body.is_object() || !body.contains("message")) return std::nullopt;
  const auto& message = body.at("message");
  if (!message.is_string()) return std::nullopt;
  return message.get<std::string>();
}

RateLimit rate_limit_of(const nlohmann::json& body) {
  const auto message = message_of(body);
  if (!message) return RateLimit::none;
  // Lower-casing first makes the comparisons below independent of letter case, so their texts must
  // stay in lower case.
  const std::string lowered = utils::unicode::to_lower(*message);
  if (lowered.starts_with("api rate limit exceeded")) return RateLimit::primary;
  if (lowered.starts_with("you have exceeded a secondary rate limit") ||
      lowered.ends_with("please retry your request again later.") ||
      lowered.ends_with("please wait a few minutes before you try again.")) {
    return RateLimit::secondary;
  }
  return RateLimit::none;
}

std::optional<Seconds> parse_retry_after(std::string_view value, std::chrono::system_clock::time_point now) {
  if (const auto seconds = whole_seconds(value)) return clamped(*seconds);
  // A date already past gives a negative difference, which `clamped` raises to zero.
  if (const auto date = parse_http_date(value)) return clamped(epoch_seconds(*date) - epoch_seconds(now));
  return std::nullopt;
}

std::optional<Seconds> primary_limit_wait(const utils::http::Headers& headers,
                                          std::chrono::system_clock::time_point now) {
  const auto reset = headers.find("X-RateLimit-Reset");
  if (!reset) return std::nullopt;
  const auto reset_seconds = whole_seconds(*reset);
  if (!reset_seconds) return std::nullopt;
  // With a reset at 1000 and `now` at 990.5 the wait is 10.5 seconds.
  return clamped(*reset_seconds + 1 - epoch_seconds(now));
}

}  // namespace select_server::github
