/*
 * Lists versions with one API request, but builds links from text alone: "1.20.4" becomes the base
 * plus "/v2/purpur/1.20.4/latest/download", so an unknown version is not noticed here.
 */
#include "select-server/sources/purpur.hpp"

#include "utils/http.hpp"

namespace select_server {

Purpur::Purpur(const Settings& settings)
    : SelectNode("最常用的插件核心(Purpur)(1.16.5+)", VersionMap{}),
      api_{settings.purpur_api_base, settings.utils.ca_file} {}

std::vector<std::string> Purpur::get_version_list() {
  return texts(member(api_.get("/v2/purpur/"), "versions"), "versions");
}

Url Purpur::get_url_by_version(const std::string& ver) {
  return api_.base + "/v2/purpur/" + utils::http::encode_path_segment(ver) + "/latest/download";
}

}  // namespace select_server
