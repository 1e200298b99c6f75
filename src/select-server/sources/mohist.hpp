#pragma once
// Mohist builds from Mohist's own download API.

#include "select-server/json_request.hpp"
#include "select-server/nodes.hpp"
#include "select-server/settings.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace select_server {

class Mohist : public SelectNode {
 public:
  explicit Mohist(const Settings& settings);

  /// The names of the API's versions that end in a digit, in the reply's order
  /// (repeats kept).
  std::vector<std::string> get_version_list() override;
  /// The download link of the newest build of `ver`, the first one the API lists.
  Url get_url_by_version(const std::string& ver) override;

 private:
  JsonApi api_;
};

/// Whether a version name of the API is offered: it ends in a character with a digit
/// value (an empty name does not).
bool is_mohist_version(std::string_view name);

}  // namespace select_server
