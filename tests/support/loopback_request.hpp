#pragma once
// A request of the helper library's HTTPS client to a loopback test server.

#include "support/https_server.hpp"
#include "utils/http.hpp"

#include <string>

namespace test_support {

/// A GET of `path` on `server` that trusts the server's test CA.
inline utils::http::Request request_to(const HttpsServer& server, const std::string& path) {
  utils::http::Request request;
  request.url = server.base_url() + path;
  request.ca_file = server.ca_file();
  return request;
}

}  // namespace test_support
