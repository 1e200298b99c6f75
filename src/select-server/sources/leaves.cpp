#include "select-server/sources/leaves.hpp"

#include "utils/http.hpp"

namespace select_server {
namespace {

constexpr const char* fixed_version = "1.18.2";
constexpr const char* versions_path = "/projects/leaves/versions/";

// A build id is a number or a text; it goes into the link as its digits or unchanged.
std::string build_id_text(const nlohmann::json& id) {
  if (id.is_string() || id.is_number()) return plain_text(id);
  throw JsonError("expected a number or text as the last element of 'builds', got " + std::string(id.type_name()));
}

}  // namespace

Leaves::Leaves(const Settings& settings)
    : SelectNode("生电红石插件核心(Leaves)(1.18.2/1.19+)(其他版本请选择Purpur)", VersionMap{}),
      api_{settings.leaves_api_base, settings.utils.ca_file},
      link_1_18_2_(settings.leaves_1_18_2_url) {}

std::vector<std::string> Leaves::get_version_list() {
  std::vector<std::string> versions{fixed_version};
  for (auto& version : texts(member(api_.get(versions_path), "versions"), "versions")) {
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
  const std::string id = build_id_text(last_element(member(document, "builds"), "builds"));
  return api_.base + version_path + "/builds/" + id + "/downloads/ghproxy";
}

}  // namespace select_server
