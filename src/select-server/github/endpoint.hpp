#pragma once
// Where a GitHub request goes: the API's origin, and the check that keeps URLs taken
// from replies ("url" members, "Link" pages, redirects) on GitHub's own hosts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace select_server::github {

/// Scheme, host and port of an absolute URL, lower-cased where case does not count.
struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;  ///< the scheme's default when the URL names none

  bool operator==(const Origin&) const = default;
  /// "scheme://host[:port]", the port only when it is not the default one.
  std::string text() const;
};

/// An absolute URL split into its origin and what follows it.
struct SplitUrl {
  Origin origin;
  std::string path;   ///< "/" when the URL has none
  std::string query;  ///< without the "?"; empty when there is none
  bool has_user_info = false;
};

/// `url` split, or nothing when it is no absolute http(s) URL.
std::optional<SplitUrl> split_url(std::string_view url);

/// One request's destination.
struct Target {
  std::string url;   ///< what is sent
  std::string path;  ///< the path and query, as the client's lines name it
  std::string path_only;
};

/// Resolves paths below the API's base URL and vets absolute URLs.
class Endpoint {
 public:
  /// `base_url` is the API's scheme and host (and port); `other_hosts` are GitHub's
  /// further hosts, reachable on the default port.
  Endpoint(std::string_view base_url, std::vector<std::string> other_hosts);

  const Origin& origin() const noexcept { return origin_; }

  /// A path ("/repos/...") goes to the API's origin; an absolute URL goes where it
  /// names, if that is the API's origin or one of GitHub's hosts over the same scheme.
  /// Throws `DisallowedUrl` for anything else.
  Target resolve(std::string_view path_or_url) const;

 private:
  bool allowed(const Origin& origin) const;

  Origin origin_;
  std::vector<std::string> other_hosts_;
};

/// `text` escaped for a URL path: ASCII letters and digits and "_.-~/" stay, every
/// other byte becomes "%XX" (upper-case hexadecimal).
std::string escape_path(std::string_view text);

}  // namespace select_server::github
