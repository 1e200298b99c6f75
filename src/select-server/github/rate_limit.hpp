#pragma once
// GitHub's rate limits as its replies announce them, and how long to wait before the
// next try.

#include "utils/http.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace select_server::github {

enum class RateLimit { none, primary, secondary };

/// The "message" member of a reply body, when it is an object holding text there.
std::optional<std::string> message_of(const nlohmann::json& body);

/// Which limit a reply body's "message" announces.
RateLimit rate_limit_of(const nlohmann::json& body);

/// A "Retry-After" value: whole seconds, or an HTTP date turned into the time until
/// then (zero when it is past). Nothing when it is neither.
std::optional<std::chrono::duration<double>> parse_retry_after(std::string_view value,
                                                               std::chrono::system_clock::time_point now);

/// The wait until "X-RateLimit-Reset" (seconds since the epoch, digits only) plus one
/// second; nothing when the header is missing or not digits.
std::optional<std::chrono::duration<double>> primary_limit_wait(const utils::http::Headers& headers,
                                                                std::chrono::system_clock::time_point now);

/// What the secondary limit asks for.
inline constexpr std::chrono::seconds secondary_limit_wait{60};

}  // namespace select_server::github
