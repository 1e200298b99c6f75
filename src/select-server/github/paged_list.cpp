#include "select-server/github/paged_list.hpp"

#include "select-server/github/errors.hpp"
#include "select-server/github/link_header.hpp"
#include "select-server/json_reply.hpp"

namespace select_server::github {

// The first page is asked for with no query at all: the API's own page size, 30, is the
// one this client wants, so it never sends a page-size parameter.
PagedList::PagedList(Client& client, std::string first_page) : client_(client), next_page_(std::move(first_page)) {}

std::optional<nlohmann::json> PagedList::next() {
  while (position_ >= page_.size()) {
    if (!next_page_) return std::nullopt;
    read_page(*next_page_);
  }
  return page_.at(position_++);
}

void PagedList::read_page(const std::string& url) {
  // A "next" link back to a page already read would walk the same pages forever.
  if (!read_pages_.insert(client_.url_of(url)).second) {
    throw BadReply("GET " + url + ": the list's \"next\" link leads back to a page already read");
  }
  Response response = client_.request(url);
  if (!response.data.is_array()) {
    throw BadReply("GET " + url + ": expected a list page, got " + json_type_name(response.data));
  }
  page_ = std::move(response.data);
  position_ = 0;
  next_page_.reset();
  // An empty page ends the list whatever its "Link" says.
  if (page_.empty()) return;
  next_page_ = next_page_url(link_header_of(response.headers));
}

}  // namespace select_server::github
