#pragma once
// Mohist builds from the Mohist CI server, a Jenkins server read through its JSON API.

#include "select-server/json_request.hpp"
#include "select-server/nodes.hpp"
#include "select-server/settings.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace select_server {

class Mohist : public SelectNode {
 public:
  explicit Mohist(const Settings& settings);

  /// The versions of the server's "Mohist-" jobs whose names end in a digit, in the
  /// server's order (repeats kept).
  std::vector<std::string> get_version_list() override;
  /// The link of the first artifact of the last completed build of `ver`'s job.
  Url get_url_by_version(const std::string& ver) override;

 private:
  JsonApi api_;
};

/// The version a job of this name offers: the name less "Mohist-", when it starts with
/// that and ends in a character with a digit value; none for any other name.
std::optional<std::string> mohist_version_of(std::string_view job_name);

}  // namespace select_server
