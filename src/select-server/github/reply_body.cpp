/*
 * Turns raw reply bytes into JSON, or into a short quotation for an error text. UTF-8 is checked
 * before any decoding on both paths, and the failures handled here leave as `BadReply`, which
 * `try_parse_reply_body` turns into nothing.
 */
#include "select-server/github/reply_body.hpp"

#include "select-server/github/errors.hpp"
#include "select-server/json_reply.hpp"
#include "utils/unicode.hpp"

namespace select_server::github {
namespace {

// Bodies are quoted in error texts only this far.
constexpr std::size_t quoted_length = 200;

}  // namespace

// Cut by characters, so that the text stays UTF-8.
std::string quoted_body(std::string_view body) {
  if (!utils::unicode::is_valid_utf8(body)) {
    return "(a body of " + std::to_string(body.size()) + " bytes that is no UTF-8)";
  }
  if (utils::unicode::length(body) <= quoted_length) return "\"" + std::string(body) + "\"";
  // Cutting bytes could split a multi-byte character, so whole code points are dropped and the
  // rest is encoded again.
  auto characters = utils::unicode::code_points(body);
  characters.resize(quoted_length);
  return "\"" + utils::unicode::to_utf8(characters) + "…\"";
}

nlohmann::json parse_reply_body(std::string_view body) {
  if (body.empty()) return nullptr;
  if (!utils::unicode::is_valid_utf8(body)) throw BadReply("the GitHub reply body is no UTF-8 text");
  try {
    return parse_json_reply(body);
  } catch (const JsonTooDeep&) {
    utils::rethrow_as<BadReply>("the GitHub reply body is nested too deeply");
  } catch (const JsonTooLarge&) {
    utils::rethrow_as<BadReply>("the GitHub reply body holds too many values");
  } catch (const nlohmann::json::exception&) {
    // A body such as `Bad gateway` is kept as {"data": "Bad gateway"}, while `[1,` begins like
    // JSON and fails.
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
    // Other exceptions, such as a failed allocation, still pass.
    return std::nullopt;
  }
}

}  // namespace select_server::github
