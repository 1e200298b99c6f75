#include "select-server/github/link_header.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using select_server::github::link_header_of;
using select_server::github::next_page_url;

struct LinkCase {
  const char* header;
  std::optional<std::string> next;
};

TEST(LinkHeader, FindsTheNextPageByTheExactSplit) {
  const LinkCase cases[] = {
      {R"(<https://api.github.com/repositories/1/tags?page=2>; rel="next", <https://api.github.com/repositories/1/tags?page=5>; rel="last")",
       "https://api.github.com/repositories/1/tags?page=2"},
      {R"(<https://h/x?page=1>; rel="prev", <https://h/x?page=3>; rel="next")", "https://h/x?page=3"},
      {R"(<https://h/x?page=1>; rel="first", <https://h/x?page=1>; rel="prev")", std::nullopt},
      {"", std::nullopt},
      // An entry of one piece is passed over, and the rest still count.
      {R"(<https://h/a>, <https://h/b>; rel="next")", "https://h/b"},
      // Without the blank after the semicolon the entry has one piece.
      {R"(<https://h/a>;rel="next")", std::nullopt},
      // Pieces are cut by position, whatever their characters.
      {R"(xhttps://h/ay; 12345nextz)", "https://h/a"},
      {R"(<>; rel="next")", ""},
      {R"(<; rel="next")", ""},
      {R"(<https://h/a>; rel="next"; title="x")", "https://h/a"},
      {R"(<https://h/a>; rel=next)", std::nullopt},
      {R"(<https://h/a>; rel="NEXT")", std::nullopt},
      {"; ", std::nullopt},
      {", , ; ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(next_page_url(c.header), c.next) << c.header;
  }
}

TEST(LinkHeader, TakesTheFirstNextEntry) {
  EXPECT_EQ(next_page_url(R"(<https://h/1>; rel="next", <https://h/2>; rel="next")"), "https://h/1");
}

// Several lines of a field are one list, whatever the case of their names.
TEST(LinkHeader, AllLinkLinesFormOneHeader) {
  const struct {
    std::vector<std::pair<std::string, std::string>> lines;
    std::string joined;
  } cases[] = {
      {{}, ""},
      {{{"Link", "<https://h/1>; rel=\"prev\""}}, "<https://h/1>; rel=\"prev\""},
      {{{"Link", "<https://h/1>; rel=\"prev\""}, {"Content-Type", "x"}, {"link", "<https://h/3>; rel=\"next\""}},
       "<https://h/1>; rel=\"prev\", <https://h/3>; rel=\"next\""},
      {{{"LINK", "<https://h/1>; rel=\"first\""}, {"Link", ""}, {"Link", "<https://h/2>; rel=\"last\""}},
       "<https://h/1>; rel=\"first\", <https://h/2>; rel=\"last\""},
      {{{"Links", "<https://h/1>; rel=\"next\""}, {"X-Link", "<https://h/2>; rel=\"next\""}}, ""},
  };
  for (const auto& c : cases) {
    utils::http::Headers headers;
    for (const auto& [name, value] : c.lines) headers.add(name, value);
    EXPECT_EQ(link_header_of(headers), c.joined) << c.joined;
  }
}

}  // namespace
