#include "select-server/github/reply_body.hpp"

#include "select-server/github/errors.hpp"
#include "utils/unicode.hpp"

namespace select_server::github {
namespace {

// Bodies are quoted in error texts only this far.
constexpr std::size_t quoted_length = 200;
// Copying and printing JSON recurse once per level, so a body nested deeper than this
// could exhaust the stack; no GitHub document comes near it.
constexpr std::size_t deepest_nesting = 512;

// Whether the brackets of a JSON text, outside its strings, nest deeper than `limit`.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

// Cut by characters, so that the text stays UTF-8.
std::string quoted_body(std::string_view body) {
  if (!utils::unicode::is_valid_utf8(body)) {
    return "(a body of " + std::to_string(body.size()) + " bytes that is no UTF-8)";
  }
  if (utils::unicode::length(body) <= quoted_length) return "\"" + std::string(body) + "\"";
  auto characters = utils::unicode::code_points(body);
  characters.resize(quoted_length);
  return "\"" + utils::unicode::to_utf8(characters) + "…\"";
}

nlohmann::json parse_reply_body(std::string_view body) {
  if (body.empty()) return nullptr;
  if (!utils::unicode::is_valid_utf8(body)) throw BadReply("the GitHub reply body is no UTF-8 text");
  const auto first = body.find_first_not_of(" \t\r\n");
  const bool may_nest = first != std::string_view::npos && (body[first] == '[' || body[first] == '{');
  if (may_nest && nests_deeper_than(body, deepest_nesting)) {
    throw BadReply("the GitHub reply body is nested too deeply");
  }
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception&) {
    if (body.starts_with('{') || body.starts_with('[')) {
      utils::rethrow_as<BadReply>("the GitHub reply body is broken JSON: " + quoted_body(body));
    }
    return nlohmann::json{{"data", std::string(body)}};
  }
}

std::optional<nlohmann::json> try_parse_reply_body(std::string_view body) {
  try {
    return parse_reply_body(body);
  } catch (const BadReply&) {
    return std::nullopt;
  }
}

}  // namespace select_server::github
