#pragma once
// The "Link" header of a GitHub list page.

#include "utils/http.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace select_server::github {

/// The URL of the entry whose relation is "next", if any. The header is split at each
/// ", " into entries and each entry at each "; " into pieces; an entry of fewer than two
/// pieces is passed over. The URL is the first piece less its first and last character,
/// the relation the second piece less its first five characters and its last one.
std::optional<std::string> next_page_url(std::string_view link_header);

/// The one "Link" header of a reply: the values of all its "Link" lines, in order,
/// joined by ", ", since several lines of a field form one list; "" when it has none.
std::string link_header_of(const utils::http::Headers& headers);

}  // namespace select_server::github
