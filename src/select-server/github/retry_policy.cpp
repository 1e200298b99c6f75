/*
 * Decides from a reply's status, headers and parsed body whether to try again, and only then works
 * out the wait.
 */
#include "select-server/github/retry_policy.hpp"

#include "select-server/github/errors.hpp"
#include "select-server/github/rate_limit.hpp"

namespace select_server::github {
namespace {

// A 403 counts with even an empty "Retry-After", while a 413 or 429 needs a non-empty one.
bool is_retried(long status, const std::optional<std::string>& retry_after, RateLimit limit) {
  if (status >= 500 && status <= 599) return true;
  if (status == 403) return retry_after.has_value() || limit != RateLimit::none;
  if (status == 413 || status == 429) return retry_after.has_value() && !retry_after->empty();
  return false;
}

}  // namespace

RetryDecision decide_retry(const utils::http::ReplyHead& head, const std::optional<nlohmann::json>& body,
                           std::chrono::system_clock::time_point now) {
  const auto retry_after = head.headers.find("Retry-After");
  const RateLimit limit = body ? rate_limit_of(*body) : RateLimit::none;
  RetryDecision decision;
  // Leaving here keeps an unreadable "Retry-After" from throwing on a reply that is not tried
  // again.
  if (!is_retried(head.status, retry_after, limit)) return decision;
  decision.retry = true;
  if (retry_after) {
    const auto wait = parse_retry_after(*retry_after, now);
    if (!wait) throw BadReply("cannot read the \"Retry-After\" header \"" + *retry_after + "\"");
    decision.wait = *wait;
    decision.reason = RetryDecision::Reason::retry_after;
    decision.retry_after = *retry_after;
  } else if (limit == RateLimit::primary) {
    // Without a usable reset time the reply is still tried again, with a wait of zero and no
    // reason, just like a 5xx that has neither the header nor a limit message.
    if (const auto wait = primary_limit_wait(head.headers, now)) {
      decision.wait = *wait;
      decision.reason = RetryDecision::Reason::rate_limit;
    }
  } else if (limit == RateLimit::secondary) {
    decision.wait = secondary_limit_wait;
    decision.reason = RetryDecision::Reason::rate_limit;
  }
  return decision;
}

}  // namespace select_server::github
