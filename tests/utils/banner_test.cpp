#include "utils/banner.hpp"

#include "support/forked.hpp"
#include "support/gzip.hpp"
#include "support/https_server.hpp"
#include "utils/http.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

using test_support::HttpsServer;
using test_support::ScriptedReply;

// A reply whose body decodes to `size` bytes from a few hundred kilobytes on the wire.
ScriptedReply compressed_zeros(std::size_t size) {
  ScriptedReply reply;
  reply.headers = {{"Content-Encoding", "gzip"}};
  reply.body = test_support::gzip_of_zeros(size);
  return reply;
}

class UsageCounter : public testing::Test {
 protected:
  void SetUp() override {
    settings_.usage_counter_base = server_.base_url();
    settings_.ca_file = server_.ca_file();
  }

  // The banner goes nowhere, so that only the request is under test.
  void print_banner_and_count_quietly() {
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    try {
      utils::print_banner_and_count(settings_);
    } catch (...) {
      ::dup2(saved, STDOUT_FILENO);
      ::close(saved);
      throw;
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
  }

  HttpsServer server_;
  utils::Settings settings_;
};

TEST_F(UsageCounter, ABodyBeyondTheWholeBodyBoundIsNoFailure) {
  server_.on("/get/@:Vossel-Script", compressed_zeros(utils::http::default_body_limit + 1));
  EXPECT_NO_THROW(print_banner_and_count_quietly());
  EXPECT_EQ(server_.count("/get/@:Vossel-Script"), 1u);
}

// The address space that this process has mapped, from /proc.
rlim_t address_space_in_use() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
  }
  return 0;
}

TEST_F(UsageCounter, TheBodyIsDroppedAsItArrivesNotHeld) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer maps far more address space than an RLIMIT_AS leaves room for";
#endif
  constexpr rlim_t room = 128 * 1024 * 1024;
  // Twice the room: holding it would need more address space than there is.
  server_.on("/get/@:Vossel-Script", compressed_zeros(2 * room));
  const int ending = test_support::run_forked([&] {
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = address_space_in_use() + room;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
    print_banner_and_count_quietly();
    return 0;
  });
  EXPECT_EQ(ending, 0);
}

}  // namespace
