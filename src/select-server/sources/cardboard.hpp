#pragma once
// CardBoard builds from the Modrinth API. The version list also learns every
// version's link, so the inherited lookup in `map` serves the downloads.

#include "select-server/json_request.hpp"
#include "select-server/nodes.hpp"
#include "select-server/settings.hpp"

#include <string>
#include <vector>

namespace select_server {

class CardBoard : public SelectNode {
 public:
  explicit CardBoard(const Settings& settings);

  /// Each game version of the project's builds once, in first-seen order. Stores in
  /// `map` the primary file of the first build that names a version not stored yet.
  std::vector<std::string> get_version_list() override;

 private:
  void store_links(const nlohmann::json& build);

  JsonApi api_;
};

}  // namespace select_server
