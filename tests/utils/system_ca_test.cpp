// The tool passes no CA file of its own: every request trusts the bundle that libcurl
// was built to read. Tests all name their own CA, so only this test notices a machine
// without that bundle, where every HTTPS request of the tool fails.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

std::string default_ca_file() {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  char* path = nullptr;
  if (handle && curl_easy_getinfo(handle.get(), CURLINFO_CAINFO, &path) == CURLE_OK && path) return path;
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info->cainfo ? info->cainfo : "";
}

int certificates_in(const std::string& path) {
  std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(path.c_str(), "r"), BIO_free);
  if (!file) return 0;
  int count = 0;
  while (X509* certificate = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)) {
    X509_free(certificate);
    ++count;
  }
  return count;
}

TEST(SystemCaBundle, TheFileLibcurlTrustsByDefaultHoldsCertificates) {
  const std::string path = default_ca_file();
  ASSERT_FALSE(path.empty()) << "libcurl names no default CA file";
  ASSERT_TRUE(std::ifstream(path).good()) << path << " is missing or unreadable";
  EXPECT_GT(certificates_in(path), 0) << path << " holds no certificate";
}

}  // namespace
