/*
 * Turns an error reply into the exception that fits it. `raise_error_reply` chooses the type from
 * the status and the parsed body, and the constructor that the types share builds the message from
 * the same values.
 */
#include "select-server/github/errors.hpp"

#include "select-server/github/rate_limit.hpp"
#include "select-server/json_reply.hpp"
#include "utils/unicode.hpp"

namespace select_server::github {
namespace {

std::string error_text(const std::string& request, long status, const std::string& reason,
                       const nlohmann::json& body) {
  std::string text = request + ": " + std::to_string(status);
  if (!reason.empty()) text += " " + reason;
  return text + " " + select_server::compact_json(body);
}

bool is_not_found(long status, const nlohmann::json& body) {
  const auto message = message_of(body);
  return status == 404 && message && utils::unicode::to_lower(*message) == "not found";
}

}  // namespace

// The base is initialised before the members, so the text is made from `body` before `body_` takes
// it over by move.
GithubError::GithubError(const std::string& request, long status, const std::string& reason, nlohmann::json body,
                         utils::http::Headers headers)
    : utils::Error(error_text(request, status, reason, body)),
      status_(status),
      body_(std::move(body)),
      headers_(std::move(headers)) {}

void raise_error_reply(const std::string& request, long status, const std::string& reason,
                       const nlohmann::json& body, const utils::http::Headers& headers) {
  if (is_not_found(status, body)) throw NotFound(request, status, reason, body, headers);
  // Another status stays a plain `GithubError` even with a rate-limit message, as does a 403
  // without one.
  if (status == 403 && rate_limit_of(body) != RateLimit::none) {
    throw RateLimitExceeded(request, status, reason, body, headers);
  }
  throw GithubError(request, status, reason, body, headers);
}

}  // namespace select_server::github
