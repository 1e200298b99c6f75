#include "select-server/installers/verification.hpp"

#include "utils/errors.hpp"
#include "utils/http.hpp"

#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <fstream>
#include <memory>

namespace select_server::installers {
namespace {

constexpr std::size_t sha1_hex_length = 40;
// A digest file is a line; a little room for a file name and a stray notice.
constexpr std::uint64_t reference_body_limit = 4 * 1024 * 1024;

// Lets `unique_ptr` free the OpenSSL context on every way out of `file_sha1`, including the
// throws.
struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

std::string to_hex(const unsigned char* bytes, unsigned int count) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < count; ++i) {
    // The high half of the byte comes first: 0x3A gives "3", then "a".
    hex.push_back(digits[bytes[i] >> 4]);
    hex.push_back(digits[bytes[i] & 0x0F]);
  }
  return hex;
}

// The cast matters because `std::isspace` is undefined for negative values, which a plain `char`
// can hold for bytes above 0x7F.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

/// The reference digest published at `url`; throws an ordinary error when there is none.
std::string fetch_reference(const std::string& url, const std::string& ca_file) {
  utils::http::Request request;
  request.url = url;
  request.ca_file = ca_file;
  request.body_limit = reference_body_limit;
  request.https_only = true;
  const utils::http::Reply reply = utils::http::get(request);
  if (reply.status < 200 || reply.status > 299) {
    throw utils::Error(url + " 的回复状态为 " + std::to_string(reply.status));
  }
  const auto digest = parse_sha1_reference(reply.body);
  if (!digest) throw utils::Error(url + " 的内容不是 SHA-1 摘要");
  return *digest;
}

}  // namespace

std::string maven_sha1_url(const std::string& base, std::string_view group_path, const std::string& directory,
                           const std::string& file_name) {
  return base + "/" + std::string(group_path) + "/" + utils::http::encode_path_segment(directory) + "/" +
         utils::http::encode_path_segment(file_name) + ".sha1";
}

std::optional<std::string> file_sha1(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  const std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1) {
    throw utils::Error("cannot compute a SHA-1 digest");
  }
  std::array<char, 65536> buffer;
  // A short last read sets the stream's fail state yet still delivers bytes, which `gcount`
  // catches. A file of 70000 bytes is hashed as 65536 and then 4464; the next read yields 0 and
  // ends the loop. An empty file skips the body and gets the digest of no data.
  while (file.read(buffer.data(), buffer.size()) || file.gcount() > 0) {
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(file.gcount())) != 1) {
      throw utils::Error("cannot compute a SHA-1 digest");
    }
  }
  // Reaching the end of the file sets other flags than `bad`, so only a real read error discards
  // the digest here.
  if (file.bad()) return std::nullopt;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
    throw utils::Error("cannot compute a SHA-1 digest");
  }
  // `length` is the count OpenSSL wrote, 20 bytes for SHA-1, not the larger size of the buffer.
  return to_hex(digest.data(), length);
}

std::optional<std::string> parse_sha1_reference(std::string_view body) {
  while (!body.empty() && is_space(body.front())) body.remove_prefix(1);
  std::size_t end = 0;
  while (end < body.size() && !is_space(body[end])) ++end;
  // The length of the whole first word is tested, so 41 digits are refused rather than cut to 40.
  // An empty body ends here with a length of 0.
  if (end != sha1_hex_length) return std::nullopt;
  std::string digest;
  for (const char c : body.substr(0, end)) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
    digest.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return digest;
}

std::optional<std::string> verification_failure(const std::string& path, const ReferenceUrl& reference_url,
                                                const std::string& ca_file) {
  // The reference comes first and the hash last, so the file that is hashed is the one
  // the installer run opens a moment later, not one that another writer has replaced
  // while the reference was on its way.
  std::string expected;
  try {
    expected = fetch_reference(reference_url(), ca_file);
  } catch (const utils::Error& error) {
    // Ctrl+C is no failed check: it ends the run.
    if (!utils::is_ordinary(std::current_exception())) throw;
    return std::string("无法取得官方 SHA-1 摘要: ") + error.what();
  }
  const auto actual = file_sha1(path);
  if (!actual) return "无法读取 " + path;
  if (*actual != expected) return path + " 的 SHA-1 " + *actual + " 与官方摘要 " + expected + " 不符";
  return std::nullopt;
}

}  // namespace select_server::installers
