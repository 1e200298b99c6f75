/*
 * Joins a reply's "Link" lines into one header text and picks the "next" URL from it by cutting at
 * fixed separators and fixed widths, not by parsing the syntax.
 */
#include "select-server/github/link_header.hpp"

#include <vector>

namespace select_server::github {
namespace {

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const auto at = text.find(separator);
    // Without a further separator `at` is npos and `substr` takes the rest, so even an empty text
    // gives one piece.
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + separator.size());
  }
}

// `text` less `front` characters at its start and `back` at its end; empty when it is
// too short for both.
std::string_view trimmed(std::string_view text, std::size_t front, std::size_t back) {
  if (text.size() <= front + back) return {};
  return text.substr(front, text.size() - front - back);
}

}  // namespace

std::optional<std::string> next_page_url(std::string_view link_header) {
  for (const auto entry : split(link_header, ", ")) {
    const auto pieces = split(entry, "; ");
    if (pieces.size() < 2) continue;
    // `rel="next"` less its first five characters, `rel="`, and its closing quote is `next`; the
    // brackets around the URL go the same way.
    if (trimmed(pieces[1], 5, 1) == "next") return std::string(trimmed(pieces[0], 1, 1));
  }
  return std::nullopt;
}

std::string link_header_of(const utils::http::Headers& headers) {
  std::string joined;
  for (const std::string_view value : headers.find_all("Link")) {
    if (value.empty()) continue;
    if (!joined.empty()) joined += ", ";
    joined += value;
  }
  return joined;
}

}  // namespace select_server::github
