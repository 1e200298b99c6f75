/*
 * Fetches two kinds of reply from one JSON API: the project's versions, kept when their name ends
 * in a digit, and a version's builds, whose first entry gives the id for a download link. The
 * chosen version name comes back from the caller as typed text, so it is encoded before it enters
 * a path.
 */
#include "select-server/sources/mohist.hpp"

#include "select-server/sources/whole_number.hpp"

#include "utils/http.hpp"
#include "utils/unicode.hpp"

namespace select_server {
namespace {

constexpr std::string_view versions_path = "/project/mohist/versions";

// The path of the version's builds; the typed text stays one segment of it.
std::string builds_path(const std::string& version) {
  return "/project/mohist/" + utils::http::encode_path_segment(version) + "/builds";
}

}  // namespace

Mohist::Mohist(const Settings& settings)
    : SelectNode("MC 版本 1.16.5+", VersionMap{}), api_{settings.mohist_api_base, settings.utils.ca_file} {}

bool is_mohist_version(std::string_view name) {
  // The empty test must come first, as `back()` on no code points is undefined. "1.20.1" passes,
  // "1.20-beta" does not.
  return !name.empty() && utils::unicode::has_digit_value(utils::unicode::code_points(name).back());
}

std::vector<std::string> Mohist::get_version_list() {
  const nlohmann::json reply = api_.get(versions_path);
  std::vector<std::string> versions;
  for (const auto& entry : walkable_list(reply, versions_path)) {
    std::string name = text(member(entry, "name"), "name");
    if (is_mohist_version(name)) versions.push_back(std::move(name));
  }
  return versions;
}

Url Mohist::get_url_by_version(const std::string& ver) {
  const std::string path = builds_path(ver);
  // The service lists the newest build first.
  const nlohmann::json builds = api_.get(path);
  // The id arrives as decimal text and goes into the link unchanged; a fraction such as 3.0 or a
  // quoted id throws `JsonError` here.
  const std::string id = expect_whole_number(member(element(builds, 0, "builds"), "id"), "id");
  return api_.base + path + "/" + id + "/download";
}

}  // namespace select_server
