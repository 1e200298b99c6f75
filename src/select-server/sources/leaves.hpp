#pragma once
// Leaves builds from the Leaves download API, and one fixed link for 1.18.2, which
// that API does not serve.

#include "select-server/json_request.hpp"
#include "select-server/nodes.hpp"
#include "select-server/settings.hpp"

#include <string>
#include <vector>

namespace select_server {

class Leaves : public SelectNode {
 public:
  explicit Leaves(const Settings& settings);

  /// "1.18.2", then the API's "versions" in the reply's order (repeats kept).
  std::vector<std::string> get_version_list() override;
  /// The fixed link for exactly "1.18.2"; otherwise asks the API for the version's
  /// builds and links the greatest build id.
  Url get_url_by_version(const std::string& ver) override;

 private:
  JsonApi api_;
  std::string link_1_18_2_;
};

}  // namespace select_server
