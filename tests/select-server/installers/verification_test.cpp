/*
 * Covers the three steps of checking an installer against its published digest: building the
 * address of the .sha1 file, reading the digest out of the reply, and hashing the file on disk.
 * Digests are compared as lower-case hex text, and an unusable reply or a missing file gives
 * nullopt instead of an exception.
 */
#include "select-server/installers/verification.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace {

using select_server::installers::file_sha1;
using select_server::installers::maven_sha1_url;
using select_server::installers::parse_sha1_reference;

TEST(Sha1Reference, TakesTheFirstWordWhenItIsFortyHexDigits) {
  // This is the SHA-1 of "abc", which the file test below expects as well.
  const std::string digest = "a9993e364706816aba3e25717850c26c9cd0d89d";
  struct Case {
    std::string body;
    std::optional<std::string> expected;
  };
  // Blanks around the first word and a file name after it are ignored, and upper-case digits come
  // back in lower case. The word itself must be exactly forty hex digits: 39, 41, a leading "g" or
  // a name glued to the digest are refused rather than trimmed to fit.
  const Case cases[] = {
      {digest, digest},
      {digest + "\n", digest},
      {"  " + digest + "  forge-1.20.1-47.2.0-installer.jar\r\n", digest},
      {"A9993E364706816ABA3E25717850C26C9CD0D89D", digest},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {digest.substr(1), std::nullopt},
      {digest + "0", std::nullopt},
      {"g" + digest.substr(1), std::nullopt},
      {"<html>not found</html>", std::nullopt},
      {digest + "-installer.jar", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(parse_sha1_reference(c.body), c.expected);
  }
}

TEST(FileSha1, DigestsTheWholeFileAndReportsAMissingOne) {
  test_support::TempDir dir;
  test_support::write_file(dir / "abc", "abc");
  test_support::write_file(dir / "empty", "");
  test_support::write_file(dir / "large", std::string(200000, 'a'));
  EXPECT_EQ(file_sha1((dir / "abc").string()), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // An empty file has a digest of its own and must not be taken for a missing one.
  EXPECT_EQ(file_sha1((dir / "empty").string()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // Larger than one read of the file, so every piece counts.
  EXPECT_EQ(file_sha1((dir / "large").string()), "ec99adda39f462070e2c7ecbc8433e70dc9fb54c");
  EXPECT_EQ(file_sha1((dir / "missing").string()), std::nullopt);
}

TEST(MavenSha1Url, EncodesTheReplyTextAsSegments) {
  EXPECT_EQ(maven_sha1_url("https://m", "net/x/forge", "1.20.1-47.2.0", "forge-1.20.1-47.2.0-installer.jar"),
            "https://m/net/x/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar.sha1");
  // The group keeps its slashes, as "net/x/forge" shows above, while version and file name are
  // escaped as one segment each: "../a/b" turns into "..%2Fa%2Fb" and cannot climb out of the
  // group's folder.
  EXPECT_EQ(maven_sha1_url("https://m", "g", "../a/b", "c?d"), "https://m/g/..%2Fa%2Fb/c%3Fd.sha1");
}

}  // namespace
