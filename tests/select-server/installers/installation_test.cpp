/*
 * Covers two helpers for the version text a user types: one refuses text that cannot be part of a
 * file name, the other puts the text into a mirror URL. Neither trims: the first accepts blanks
 * and the second encodes them.
 */
#include "select-server/installers/installation.hpp"

#include <gtest/gtest.h>

namespace {

using select_server::installers::mirror_url;
using select_server::installers::refuse_unsafe_version;
using select_server::installers::UnsafeVersion;

TEST(UnsafeVersion, RefusesWhatWouldLeaveOrRenameTheServerJar) {
  struct Case {
    std::string version;
    std::string message;  // empty: accepted
  };
  // Dots matter only when one or two of them are the whole text: "..." and ".hidden" pass. The NUL
  // case gives its length, 6, because the string would otherwise end at the NUL.
  const Case cases[] = {
      {"1.20.1", ""},
      {"", ""},
      {" 1.20.1 ", ""},
      {"...", ""},
      {".hidden", ""},
      {"1.20/../../etc", "the version \"1.20/../../etc\" cannot be part of a file name: it contains \"/\""},
      {"/tmp/x", "the version \"/tmp/x\" cannot be part of a file name: it contains \"/\""},
      {std::string("1.20\0x", 6),
       "the version \"1.20\\0x\" cannot be part of a file name: it contains a NUL character"},
      {".", "the version \".\" cannot be part of a file name: it names a folder"},
      {"..", "the version \"..\" cannot be part of a file name: it names a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    if (c.message.empty()) {
      EXPECT_NO_THROW(refuse_unsafe_version(c.version));
      continue;
    }
    try {
      refuse_unsafe_version(c.version);
      ADD_FAILURE() << "expected UnsafeVersion";
    } catch (const UnsafeVersion& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

TEST(MirrorUrl, EncodesTheTypedTextAsOnePathSegment) {
  EXPECT_EQ(mirror_url("https://m", "/version/", "1.20.1", "/server"), "https://m/version/1.20.1/server");
  // Only the typed part is encoded: "?" becomes %3F, "#" becomes %23 and "%" becomes %25, while
  // the slashes around it stay.
  EXPECT_EQ(mirror_url("https://m", "/version/", " 1.20.1?a#b%", "/server"),
            "https://m/version/%201.20.1%3Fa%23b%25/server");
  // An empty text is no error and leaves two slashes in a row.
  EXPECT_EQ(mirror_url("https://m", "/neoforge/version/", "", "/download/installer.jar"),
            "https://m/neoforge/version//download/installer.jar");
}

}  // namespace
