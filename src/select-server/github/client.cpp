#include "select-server/github/client.hpp"

#include "select-server/github/errors.hpp"
#include "select-server/github/reply_body.hpp"
#include "select-server/github/url_reference.hpp"

#include <cmath>

namespace select_server::github {
namespace {

constexpr std::string_view user_agent = "select-server-github-client/1.0";
constexpr std::string_view method = "GET";
// GitHub's hosts besides the API and the web host, where its documents may point.
constexpr std::string_view upload_host = "uploads.github.com";
constexpr std::string_view status_host = "status.github.com";

std::string label(const Target& target) { return std::string(method) + " " + target.url; }

std::string status_text(const utils::http::ReplyHead& head) {
  return std::to_string(head.status) + (head.reason.empty() ? "" : " " + head.reason);
}

// Rounds up, so a wait of 0.2 s reads as 1 and not as 0.
std::string whole_seconds_text(std::chrono::duration<double> wait) {
  return std::to_string(static_cast<long long>(std::ceil(wait.count())));
}

// Records when a request ended, whether it returned or failed.
class EndRecorder {
 public:
  EndRecorder(std::optional<std::chrono::steady_clock::time_point>& slot, const Timing& timing)
      : slot_(slot), timing_(timing) {}
  // Runs during stack unwinding too, so a failed request also pushes back the next one.
  ~EndRecorder() { slot_ = timing_.monotonic(); }
  EndRecorder(const EndRecorder&) = delete;
  EndRecorder& operator=(const EndRecorder&) = delete;

 private:
  std::optional<std::chrono::steady_clock::time_point>& slot_;
  const Timing& timing_;
};

[[noreturn]] void fail_on_broken_body(const Target& target, const std::exception_ptr& broken_body) {
  try {
    std::rethrow_exception(broken_body);
  } catch (const utils::http::HttpError& error) {
    // The transport's text says which way the body failed: cut off, too large, too slow.
    utils::rethrow_as<BadReply>(label(target) + ": the reply could not be read: " + error.what());
  }
}

// The parsed body of a reply that ends the request, or the error it stands for.
Response final_response(const Target& target, utils::http::Reply reply) {
  nlohmann::json body;
  try {
    // The body is parsed before the status is looked at, so a 404 with an HTML page ends as
    // `BadReply`, not as an error reply.
    body = parse_reply_body(reply.body);
  } catch (const BadReply&) {
    utils::rethrow_as<BadReply>(label(target) + ": " + status_text(reply) + " with a body that cannot be read");
  }
  if (reply.status >= 400) raise_error_reply(label(target), reply.status, reply.reason, body, reply.headers);
  return {std::move(body), std::move(reply.headers)};
}

}  // namespace

ClientOptions client_options(const Settings& settings) {
  ClientOptions options;
  options.base_url = settings.github_api_base;
  options.other_hosts = {settings.utils.github_web_host, std::string(upload_host), std::string(status_host)};
  options.ca_file = settings.utils.ca_file;
  return options;
}

// `endpoint_` reads `options_`, not the moved-from parameter; this relies on `options_` being
// declared first in the class.
Client::Client(ClientOptions options)
    : options_(std::move(options)), endpoint_(options_.base_url, options_.other_hosts) {}

Response Client::request(std::string_view path_or_url) {
  // Resolving comes first, so a refused URL throws before any waiting and leaves the recorded end
  // time alone.
  Target target = endpoint_.resolve(path_or_url);
  keep_spacing();
  const EndRecorder recorder(last_request_end_, options_.timing);
  return send(std::move(target));
}

// Measures from the end of the last request: if that was 100 ms ago, it sleeps the remaining 150
// ms. A client's first request does not wait.
void Client::keep_spacing() {
  if (!last_request_end_) return;
  const auto since_last = options_.timing.monotonic() - *last_request_end_;
  if (since_last < request_spacing) options_.timing.sleep(request_spacing - since_last);
}

// 202 repeats and 301 follow-ups are the same request again, so no spacing comes before them.
Response Client::send(Target target) {
  // Both counts cover the whole request and are not reset when the other kind of reply comes in
  // between. Ten repeats mean up to eleven 202s, the last of which throws.
  int accepted_repeats = 0;
  int followed_moves = 0;
  while (true) {
    utils::http::Reply reply = send_with_retries(target);
    if (reply.status == 202) {
      if (accepted_repeats == max_accepted_repeats) {
        throw BadReply(label(target) + ": still 202 Accepted after " + std::to_string(max_accepted_repeats) +
                       " repeats");
      }
      ++accepted_repeats;
      options_.timing.sleep(accepted_wait);
      continue;
    }
    // A 301 without a Location header is not followed and falls through to `final_response`.
    if (const auto location = reply.headers.find("location"); reply.status == 301 && location) {
      if (followed_moves == max_followed_moves) {
        throw BadReply(label(target) + ": moved more than " + std::to_string(max_followed_moves) + " times");
      }
      ++followed_moves;
      target = follow_move(target, *location);
      continue;
    }
    return final_response(target, std::move(reply));
  }
}

utils::http::Reply Client::send_with_retries(const Target& target) {
  for (int attempt = 1;; ++attempt) {
    Try tried;
    try {
      tried = send_once(target);
    } catch (const utils::http::HttpError& failure) {
      if (attempt == max_tries) {
        utils::rethrow_as<utils::http::HttpError>(label(target) + " failed after " + std::to_string(max_tries) +
                                                  " tries: " + failure.what());
      }
      // A failure before any reply is tried again at once, without a sleep.
      continue;
    }
    utils::http::Reply& reply = tried.reply;
    if (reply.status == 403) options_.write_line(std::string(method) + " " + target.path + ": " + status_text(reply));
    // Part of a body tells nothing, so then the status and the headers decide alone.
    const auto body = tried.broken_body ? std::optional<nlohmann::json>() : try_parse_reply_body(reply.body);
    // Takes the wall clock, not the monotonic one, because rate-limit resets are given as epoch
    // times.
    const RetryDecision decision = decide_retry(reply, body, options_.timing.wall());
    if (!decision.retry) {
      // A broken body counts only once no retry is due; a retry replaces the whole reply anyway.
      if (tried.broken_body) fail_on_broken_body(target, tried.broken_body);
      // `reply` is a reference into `tried`, so without the move the return would copy the body.
      return std::move(reply);
    }
    if (attempt == max_tries) {
      throw utils::http::HttpError(label(target) + " failed after " + std::to_string(max_tries) +
                                   " tries, the last with " + status_text(reply) + " " + quoted_body(reply.body));
    }
    if (reply.status == 403) report_wait(decision);
    if (decision.wait.count() > 0) options_.timing.sleep(decision.wait);
  }
}

void Client::report_wait(const RetryDecision& decision) const {
  if (decision.reason == RetryDecision::Reason::retry_after) {
    options_.write_line("Retry-After: " + decision.retry_after + ", waiting before the next try");
  } else if (decision.reason == RetryDecision::Reason::rate_limit) {
    options_.write_line("Rate limit reached, waiting " + whole_seconds_text(decision.wait) + " s before the next try");
  }
}

// Only a failure before any reply is thrown as `HttpError` here. A body that breaks off
// is kept with the reply: a reply that is tried again by its status alone goes on, any
// other fails the request as `BadReply`.
Client::Try Client::send_once(const Target& target) const {
  utils::http::Request request;
  request.url = target.url;
  request.headers = {{"User-Agent", std::string(user_agent)}};
  request.max_redirects = 0;
  request.ca_file = options_.ca_file;
  request.connect_timeout = options_.timeout;
  request.read_timeout = options_.timeout;
  utils::http::StreamedReply streamed(request);
  Try tried;
  static_cast<utils::http::ReplyHead&>(tried.reply) = streamed.head();
  try {
    char chunk[16384];
    while (const std::size_t n = streamed.read(chunk)) tried.reply.body.append(chunk, n);
  } catch (const utils::http::HttpError&) {
    tried.broken_body = std::current_exception();
  }
  return tried;
}

// The location may be a relative reference, which means a place on the requested URL's host.
Target Client::follow_move(const Target& requested, const std::string& location) {
  const auto moved_to = split_url(resolve_reference(requested.url, location));
  if (!moved_to || moved_to->has_user_info || moved_to->origin != endpoint_.origin() ||
      moved_to->path == requested.path_only) {
    throw BadReply(label(requested) + ": 301 Moved Permanently to \"" + location + "\", which is not followed");
  }
  options_.write_line("Following GitHub's redirect from " + requested.path_only + " to " + moved_to->path);
  return endpoint_.resolve(moved_to->path);
}

}  // namespace select_server::github
