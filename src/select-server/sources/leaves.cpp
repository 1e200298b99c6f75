#include "select-server/sources/leaves.hpp"

#include "select-server/sources/whole_number.hpp"

#include "utils/http.hpp"

namespace select_server {
namespace {

constexpr const char* fixed_version = "1.18.2";
constexpr const char* project_path = "/v2/projects/leaves";
constexpr const char* versions_path = "/v2/projects/leaves/versions/";

// One line of the service lists the builds in ascending order, the other in none, so
// the newest build is the greatest id wherever it stands.
std::string greatest_build(const nlohmann::json& builds) {
  element(builds, 0, "builds");  // an empty list fails as a missing build does
  std::string greatest;
  for (const auto& build : builds) {
    std::string id = expect_whole_number(build, "builds");
    if (greatest.empty() || whole_number_less(greatest, id)) greatest = std::move(id);
  }
  return greatest;
}

}  // namespace

Leaves::Leaves(const Settings& settings)
    : SelectNode("生电红石插件核心(Leaves)(1.18.2/1.19+)(其他版本请选择Purpur)", VersionMap{}),
      api_{settings.leaves_api_base, settings.utils.ca_file},
      link_1_18_2_(settings.leaves_1_18_2_url) {}

std::vector<std::string> Leaves::get_version_list() {
  std::vector<std::string> versions{fixed_version};
  for (auto& version : texts(member(api_.get(project_path), "versions"), "versions")) {
    versions.push_back(std::move(version));
  }
  return versions;
}

Url Leaves::get_url_by_version(const std::string& ver) {
  if (ver == fixed_version) return link_1_18_2_;
  // The typed text may hold anything; as one encoded segment it cannot reach another
  // path of the API.
  const std::string version_path = versions_path + utils::http::encode_path_segment(ver);
  const nlohmann::json document = api_.get(version_path);
  const std::string id = greatest_build(member(document, "builds"));
  return api_.base + version_path + "/builds/" + id + "/downloads/application";
}

}  // namespace select_server
