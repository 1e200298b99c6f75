#pragma once
// The Leaf server core: versions from the tags of its GitHub repository, downloads
// from the assets of the matching release.

#include "select-server/nodes.hpp"
#include "select-server/settings.hpp"

#include <string>
#include <vector>

namespace select_server {

class Leaf : public SelectNode {
 public:
  explicit Leaf(const Settings& settings);

  /// The names of the repository's "ver-" tags less that prefix, in the API's order.
  std::vector<std::string> get_version_list() override;
  /// The download URL of the first asset of the release "ver-" + `ver` whose name starts
  /// with "leaf" in any letter case; no URL when none does.
  Url get_url_by_version(const std::string& ver) override;

 private:
  // Kept only to make a fresh client for each call; nothing of a call outlives it.
  Settings settings_;
};

}  // namespace select_server
