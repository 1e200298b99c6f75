#pragma once
// A GitHub list read lazily, one page per request, only as far as it is walked.

#include "select-server/github/client.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <set>
#include <string>

namespace select_server::github {

class PagedList {
 public:
  /// Nothing is requested until the first `next`.
  PagedList(Client& client, std::string first_page);

  /// The next entry in the API's order, reading the next page only once the walk has
  /// passed the last entry read so far; nothing at the end of the list. A "next" link
  /// to a page already read fails with `BadReply`.
  std::optional<nlohmann::json> next();

 private:
  void read_page(const std::string& url);

  Client& client_;
  std::optional<std::string> next_page_;
  nlohmann::json page_ = nlohmann::json::array();
  std::size_t position_ = 0;
  std::set<std::string> read_pages_;  ///< the URLs of the pages read, as first sent
};

}  // namespace select_server::github
