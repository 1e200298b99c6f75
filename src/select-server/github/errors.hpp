#pragma once
// The errors of the GitHub client.

#include "utils/errors.hpp"
#include "utils/http.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace select_server::github {

/// A reply with a status of 400 or more. Holds the status, the parsed body and the
/// reply's headers; its text names the request, the status and the body.
class GithubError : public utils::Error {
 public:
  GithubError(const std::string& request, long status, const std::string& reason, nlohmann::json body,
              utils::http::Headers headers);
  long status() const noexcept { return status_; }
  const nlohmann::json& body() const noexcept { return body_; }
  const utils::http::Headers& headers() const noexcept { return headers_; }

 private:
  long status_;
  nlohmann::json body_;
  utils::http::Headers headers_;
};

/// A 404 whose message is "not found" in any letter case.
class NotFound : public GithubError {
 public:
  using GithubError::GithubError;
};

/// A 403 that carries a rate-limit message.
class RateLimitExceeded : public GithubError {
 public:
  using GithubError::GithubError;
};

/// A URL from a reply that points away from GitHub, or is no URL the client sends.
class DisallowedUrl : public utils::Error {
 public:
  using utils::Error::Error;
};

/// A reply the client cannot use: a body that is no UTF-8 or broken JSON, a
/// redirect it does not follow, a "Retry-After" it cannot read, endless 202s.
class BadReply : public utils::Error {
 public:
  using utils::Error::Error;
};

/// Throws the error of the right kind for an error reply.
[[noreturn]] void raise_error_reply(const std::string& request, long status, const std::string& reason,
                                    const nlohmann::json& body, const utils::http::Headers& headers);

}  // namespace select_server::github
