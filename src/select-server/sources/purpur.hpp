#pragma once
// Purpur builds from the Purpur download API.

#include "select-server/json_request.hpp"
#include "select-server/nodes.hpp"
#include "select-server/settings.hpp"

#include <string>
#include <vector>

namespace select_server {

class Purpur : public SelectNode {
 public:
  explicit Purpur(const Settings& settings);

  /// The project's "versions", in the reply's order.
  std::vector<std::string> get_version_list() override;
  /// The link of the latest build of `ver`; no request, `ver` is not checked.
  Url get_url_by_version(const std::string& ver) override;

 private:
  JsonApi api_;
};

}  // namespace select_server
