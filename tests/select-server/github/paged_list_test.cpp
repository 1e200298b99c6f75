#include "select-server/github/paged_list.hpp"

#include "fake_time.hpp"
#include "select-server/github/errors.hpp"
#include "support/https_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace {

using namespace select_server::github;
using test_support::HttpsServer;
using test_support::RecordedRequest;
using test_support::ScriptedReply;
using testing::ElementsAre;

class PagedListTest : public testing::Test {
 protected:
  PagedListTest() {
    ClientOptions options;
    options.base_url = server.base_url();
    options.ca_file = server.ca_file();
    options.timing = time.timing();
    client.emplace(std::move(options));
  }

  // Serves the pages of "/list" by their full target.
  void serve(std::map<std::string, ScriptedReply> pages) {
    server.on("/list", [pages = std::move(pages)](const RecordedRequest& request) {
      const auto page = pages.find(request.target);
      return page == pages.end() ? ScriptedReply::text("no such page", 404) : page->second;
    });
  }

  ScriptedReply page(std::string body, const std::string& link = "") {
    ScriptedReply reply = ScriptedReply::json(std::move(body));
    if (!link.empty()) reply.headers.emplace_back("Link", link);
    return reply;
  }

  std::string link_to(const std::string& target, const std::string& last = "/list?page=3") {
    return "<" + server.base_url() + target + ">; rel=\"next\", <" + server.base_url() + last + ">; rel=\"last\"";
  }

  std::vector<int> walk(PagedList list) {
    std::vector<int> seen;
    while (const auto entry = list.next()) seen.push_back(entry->get<int>());
    return seen;
  }

  std::vector<std::string> targets() const {
    std::vector<std::string> seen;
    for (const auto& request : server.requests()) seen.push_back(request.target);
    return seen;
  }

  HttpsServer server;
  github_test::FakeTime time;
  std::optional<Client> client;
};

TEST_F(PagedListTest, WalksThePagesInOrderAsTheWalkNeedsThem) {
  serve({{"/list", page("[1, 2]", link_to("/list?page=2"))},
         {"/list?page=2", page("[3]", link_to("/list?page=3"))},
         {"/list?page=3", page("[4, 5]")}});
  PagedList list(*client, server.base_url() + "/list");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(list.next(), 1);
  EXPECT_EQ(list.next(), 2);
  EXPECT_THAT(targets(), ElementsAre("/list"));
  EXPECT_EQ(list.next(), 3);
  EXPECT_EQ(list.next(), 4);
  EXPECT_EQ(list.next(), 5);
  EXPECT_EQ(list.next(), std::nullopt);
  EXPECT_EQ(list.next(), std::nullopt);
  // No page-size parameter: the API's own size of 30 is the one wanted.
  EXPECT_THAT(targets(), ElementsAre("/list", "/list?page=2", "/list?page=3"));
  EXPECT_THAT(time.sleeps, ElementsAre(0.25, 0.25));
}

TEST_F(PagedListTest, AnEmptyPageEndsTheList) {
  serve({{"/list", page("[]", link_to("/list?page=2"))}, {"/list?page=2", page("[1]")}});
  EXPECT_THAT(walk(PagedList(*client, "/list")), ElementsAre());
  EXPECT_THAT(targets(), ElementsAre("/list"));
}

TEST_F(PagedListTest, ALinkWithoutNextEndsTheList) {
  serve({{"/list", page("[1]", "<" + server.base_url() + "/list?page=1>; rel=\"prev\"")}});
  EXPECT_THAT(walk(PagedList(*client, "/list")), ElementsAre(1));
  EXPECT_EQ(server.requests().size(), 1u);
}

// GitHub may send the relations on separate "Link" lines; they form one list.
TEST_F(PagedListTest, TheNextPageMayStandOnALaterLinkLine) {
  ScriptedReply first = page("[1]", "<" + server.base_url() + "/list?page=3>; rel=\"last\"");
  first.headers.emplace_back("Link", "<" + server.base_url() + "/list?page=2>; rel=\"next\"");
  serve({{"/list", first}, {"/list?page=2", page("[2]")}});
  EXPECT_THAT(walk(PagedList(*client, "/list")), ElementsAre(1, 2));
  EXPECT_THAT(targets(), ElementsAre("/list", "/list?page=2"));
}

TEST_F(PagedListTest, ANextLinkBackToAPageAlreadyReadFails) {
  const struct {
    const char* name;
    std::map<std::string, ScriptedReply> pages;
    std::vector<int> entries;
  } cases[] = {
      {"itself", {{"/list", page("[1]", link_to("/list"))}}, {1}},
      {"a cycle", {{"/list", page("[1]", link_to("/list?page=2"))}, {"/list?page=2", page("[2]", link_to("/list"))}},
       {1, 2}},
      {"a later page",
       {{"/list", page("[1]", link_to("/list?page=2"))},
        {"/list?page=2", page("[2]", link_to("/list?page=3"))},
        {"/list?page=3", page("[3]", link_to("/list?page=2"))}},
       {1, 2, 3}},
  };
  for (const auto& c : cases) {
    serve(c.pages);
    PagedList list(*client, server.base_url() + "/list");
    std::vector<int> seen;
    try {
      // Bounded here, so that a walk that loops fails the test instead of hanging it.
      while (const auto entry = list.next()) {
        seen.push_back(entry->get<int>());
        if (seen.size() > 10) break;
      }
      ADD_FAILURE() << c.name << ": the walk went on without an error";
    } catch (const BadReply& error) {
      EXPECT_THAT(error.what(), testing::HasSubstr("leads back to a page already read")) << c.name;
    }
    EXPECT_EQ(seen, c.entries) << c.name;
  }
  EXPECT_EQ(server.requests().size(), 6u);
}

TEST_F(PagedListTest, NextPagesOnOtherHostsAreRefused) {
  serve({{"/list", page("[1]", "<https://example.com/list?page=2>; rel=\"next\"")}});
  PagedList list(*client, "/list");
  EXPECT_EQ(list.next(), 1);
  EXPECT_THROW(list.next(), DisallowedUrl);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PagedListTest, APageThatIsNoListFails) {
  serve({{"/list", page(R"({"message": "odd"})")}});
  PagedList list(*client, "/list");
  EXPECT_THROW(list.next(), BadReply);
}

}  // namespace
