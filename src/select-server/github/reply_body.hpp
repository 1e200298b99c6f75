#pragma once
// What a GitHub reply body holds.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace select_server::github {

/// An empty body is no data (null); any other must be UTF-8 and is parsed as JSON. A
/// text that is no JSON becomes {"data": text}, unless it begins with "{" or "[",
/// which fails with `BadReply`, as does a body that is no UTF-8 and one that nests
/// deeper than every reply may.
nlohmann::json parse_reply_body(std::string_view body);

/// A body as error texts quote it: in quotation marks, cut after 200 characters.
std::string quoted_body(std::string_view body);

/// The same as `parse_reply_body`, but nothing in place of a failure; for decisions about retries.
std::optional<nlohmann::json> try_parse_reply_body(std::string_view body);

}  // namespace select_server::github
