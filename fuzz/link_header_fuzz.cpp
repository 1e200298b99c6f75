// The parsers of GitHub replies: the "Link" header, reply bodies, "Retry-After" and
// reply-supplied URLs. No crash and no sanitizer report on any input, and a next-page
// URL is always a part of the header it came from.

#include "select-server/github/endpoint.hpp"
#include "select-server/github/errors.hpp"
#include "select-server/github/link_header.hpp"
#include "select-server/github/rate_limit.hpp"
#include "select-server/github/reply_body.hpp"
#include "select-server/json_reply.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace select_server::github;

void check_link_header(const std::string& header) {
  const auto next = next_page_url(header);
  if (next && header.find(*next) == std::string::npos) std::abort();
}

void check_reply_body(const std::string& body) {
  try {
    const nlohmann::json parsed = parse_reply_body(body);
    rate_limit_of(parsed);
    (void)message_of(parsed);
    (void)select_server::compact_json(parsed);
  } catch (const BadReply&) {
    // Broken JSON and bytes that are no UTF-8 fail the request by design.
  }
  (void)quoted_body(body);
}

void check_header_values(const std::string& value) {
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  if (const auto wait = parse_retry_after(value, now); wait && wait->count() < 0) std::abort();
  utils::http::Headers headers;
  headers.add("X-RateLimit-Reset", value);
  if (const auto wait = primary_limit_wait(headers, now); wait && wait->count() < 0) std::abort();
}

void check_url(const std::string& url) {
  static const Endpoint endpoint("https://api.github.com", {"github.com", "uploads.github.com"});
  try {
    const Target target = endpoint.resolve(url);
    if (!target.url.starts_with("https://")) std::abort();
  } catch (const DisallowedUrl&) {
  }
  (void)escape_path(url);
}

}  // namespace

// Undefined behaviour fails the run, as a crash would, so that a replay of the seeds
// catches it.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  check_link_header(input);
  check_reply_body(input);
  check_header_values(input);
  check_url(input);
  return 0;
}
