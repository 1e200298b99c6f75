/*
 * Runs verification_failure against a local HTTPS server that scripts the reply holding the
 * reference digest, while the installer is a small file in a temporary folder. failure_for joins
 * the two: it passes the file's path, a callback that gives the reference address, and the
 * server's CA file. The tests compare the message that comes back, where nullopt means the check
 * passed.
 */
#include "select-server/installers/verification.hpp"

#include "support/gzip.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace {

using select_server::installers::verification_failure;
using test_support::HttpsServer;
using test_support::ScriptedReply;

// The reference digest is fetched whole, so it has a bound of its own far below that of
// other replies, and it must come over https from end to end.
class ReferenceFetch : public testing::Test {
 protected:
  void SetUp() override { test_support::write_file(dir_ / "installer.jar", "abc"); }

  std::optional<std::string> failure_for(const std::string& reference_url) {
    return verification_failure((dir_ / "installer.jar").string(), [&] { return reference_url; }, server_.ca_file());
  }

  HttpsServer server_;
  test_support::TempDir dir_;
};

TEST_F(ReferenceFetch, ABodyBeyondItsBoundFailsTheCheckNamingTheBound) {
  ScriptedReply bomb;
  bomb.headers = {{"Content-Encoding", "gzip"}};
  // One byte past 4 MiB once unpacked, though the gzip body is far smaller, so the bound must
  // count unpacked bytes.
  bomb.body = test_support::gzip_of_zeros(4 * 1024 * 1024 + 1);
  server_.on("/bomb.sha1", bomb);
  EXPECT_EQ(failure_for(server_.base_url() + "/bomb.sha1"),
            "无法取得官方 SHA-1 摘要: the reply body is larger than the limit of 4 MiB");
}

TEST_F(ReferenceFetch, ComesOnlyOverHttps) {
  // The SHA-1 of the three bytes "abc" that SetUp writes, so the later refusal can come only from
  // the scheme.
  server_.on("/installer.jar.sha1", ScriptedReply::text("a9993e364706816aba3e25717850c26c9cd0d89d"));
  EXPECT_EQ(failure_for(server_.base_url() + "/installer.jar.sha1"), std::nullopt);
  const std::string plain = "http://127.0.0.1:" + std::to_string(server_.port()) + "/installer.jar.sha1";
  EXPECT_EQ(failure_for(plain), "无法取得官方 SHA-1 摘要: " + plain + " is not fetched: it is not https");
  // The one request is the https fetch above.
  EXPECT_TRUE(server_.requests().size() == 1u) << "nothing is sent to an http reference";
}

}  // namespace
