/*
 * Decides where the client may send requests. `split_url` and `parse_authority` bring scheme, host
 * and port into one normal form, so that origins can be compared as plain values. `Endpoint` fixes
 * the API's origin and the other hosts when it is built; `resolve` then turns a path or URL into a
 * `Target` or throws `DisallowedUrl`. `escape_path` stands apart and prepares text for use in a
 * path.
 */
#include "select-server/github/endpoint.hpp"

#include "select-server/github/errors.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace select_server::github {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return lowered;
}

int default_port(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

// Host and port of an authority without user information; nothing when the port is
// no number from 1 to 65535 or the host is empty.
std::optional<Origin> parse_authority(std::string scheme, std::string_view authority) {
  std::string_view host = authority;
  std::string_view port_text;
  // An IPv6 host has colons of its own, so the port is looked for after the bracket: "[::1]:8080"
  // gives host "[::1]" and port 8080.
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    port_text = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port_text.empty() && !port_text.starts_with(':')) return std::nullopt;
    if (!port_text.empty()) port_text.remove_prefix(1);
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    port_text = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.empty()) return std::nullopt;
  Origin origin{std::move(scheme), ascii_lower(host), 0};
  origin.port = default_port(origin.scheme);
  if (!port_text.empty()) {
    int port = 0;
    const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // The number must use up the whole text: "80x" stops early, "70000" is out of range, and a
    // much longer number overflows `int`.
    if (error != std::errc() || end != port_text.data() + port_text.size() || port < 1 || port > 65535) {
      return std::nullopt;
    }
    origin.port = port;
  }
  return origin;
}

}  // namespace

std::string Origin::text() const {
  std::string result = scheme + "://" + host;
  if (port != default_port(scheme)) result += ":" + std::to_string(port);
  return result;
}

std::optional<SplitUrl> split_url(std::string_view url) {
  const auto separator = url.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  std::string scheme = ascii_lower(url.substr(0, separator));
  if (scheme != "https" && scheme != "http") return std::nullopt;
  std::string_view rest = url.substr(separator + 3);
  // The fragment goes first, so a "/", "?" or "@" inside it cannot be taken for part of the URL's
  // structure.
  rest = rest.substr(0, rest.find('#'));
  const auto authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  SplitUrl split;
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    split.has_user_info = true;
    authority = authority.substr(at + 1);
  }
  auto origin = parse_authority(std::move(scheme), authority);
  if (!origin) return std::nullopt;
  split.origin = std::move(*origin);
  const auto question = rest.find('?');
  split.path = std::string(rest.substr(0, question));
  if (split.path.empty()) split.path = "/";
  if (question != std::string_view::npos) split.query = std::string(rest.substr(question + 1));
  return split;
}

Endpoint::Endpoint(std::string_view base_url, std::vector<std::string> other_hosts) {
  const auto split = split_url(base_url);
  if (!split || split->has_user_info || (split->path != "/" && !split->path.empty()) || !split->query.empty()) {
    throw DisallowedUrl("the GitHub API base URL must be a scheme and a host, got \"" + std::string(base_url) + "\"");
  }
  origin_ = split->origin;
  // `split_url` gives hosts in lower case, so the list must match.
  for (auto& host : other_hosts) other_hosts_.push_back(ascii_lower(host));
}

bool Endpoint::allowed(const Origin& origin) const {
  // An exact match lets the base URL itself be plain HTTP or use a port of its own.
  if (origin == origin_) return true;
  // The scheme must stay the API's own, so a reply cannot turn the client to plain HTTP.
  if (origin.scheme != origin_.scheme || origin.port != default_port(origin.scheme)) return false;
  return std::find(other_hosts_.begin(), other_hosts_.end(), origin.host) != other_hosts_.end();
}

Target Endpoint::resolve(std::string_view path_or_url) const {
  // Text with a leading slash is put after the API's origin, so "//example.org/x" stays a path and
  // names no host.
  if (path_or_url.starts_with('/')) {
    const std::string_view path_only = path_or_url.substr(0, path_or_url.find('?'));
    return {origin_.text() + std::string(path_or_url), std::string(path_or_url), std::string(path_only)};
  }
  const auto split = split_url(path_or_url);
  if (!split) throw DisallowedUrl("not a URL the GitHub client sends: \"" + std::string(path_or_url) + "\"");
  // The client sends no credentials of any kind, so none may ride in a URL either.
  if (split->has_user_info || !allowed(split->origin)) {
    throw DisallowedUrl("refusing a URL outside GitHub's hosts: \"" + std::string(path_or_url) + "\"");
  }
  // The URL is rebuilt from the parts just checked, which drops a fragment and a default port.
  std::string path = split->path;
  if (!split->query.empty()) path += "?" + split->query;
  return {split->origin.text() + path, path, split->path};
}

// Works byte by byte: "é" in UTF-8 becomes "%C3%A9". Slashes stay, so whole paths can be passed,
// but "%" is escaped too, so text already escaped would be escaped twice.
std::string escape_path(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '.' || c == '-' || c == '~' || c == '/';
    if (kept) {
      escaped.push_back(c);
    } else {
      escaped.push_back('%');
      escaped.push_back(hex[byte >> 4]);
      escaped.push_back(hex[byte & 0x0F]);
    }
  }
  return escaped;
}

}  // namespace select_server::github
