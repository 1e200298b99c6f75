#include "support/https_server.hpp"

#include "support/temp_dir.hpp"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <optional>
#include <thread>

namespace test_support {
namespace {

// ---- TLS material -------------------------------------------------------------------

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ExtensionDeleter {
  void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
// `unique_ptr` calls its deleter only for a non-null pointer, so a failed `fopen` never reaches
// `fclose`.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

// Turns a failed OpenSSL or file step into an exception; `what` names the step.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("cannot make the test TLS material: ") + what);
}

Key make_key() {
  Key key(EVP_EC_gen("P-256"));
  require(key != nullptr, "key generation");
  return key;
}

// The subject's public key must be set before this runs, because the value "hash" is computed from
// it. "keyid:always" reads the key identifier from the issuer, which must therefore carry one.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, ExtensionDeleter> extension(
      X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  require(extension != nullptr, value);
  // `X509_add_ext` stores a copy, so the smart pointer still frees the original; -1 appends at the
  // end.
  require(X509_add_ext(certificate, extension.get(), -1) == 1, value);
}

// Owns nothing: the keys and the issuer must outlive the call of `make_certificate`.
struct CertificateRequest {
  const char* common_name;
  long serial;
  EVP_PKEY* subject_key;
  X509* issuer;  // null: self-signed
  EVP_PKEY* issuer_key;
  std::vector<std::pair<int, const char*>> extensions;
};

Certificate make_certificate(const CertificateRequest& request) {
  Certificate certificate(X509_new());
  require(certificate != nullptr, "certificate allocation");
  X509* cert = certificate.get();
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), request.serial);
  // Valid from an hour ago, so a clock that runs slightly behind still accepts the certificate;
  // the end is 30 days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
  require(X509_set_pubkey(cert, request.subject_key) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(request.common_name), -1, -1, 0);
  // A self-signed certificate is its own issuer. Its subject name must be filled in by now,
  // because the issuer name is copied from it.
  X509* issuer = request.issuer != nullptr ? request.issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(issuer));
  for (const auto& [nid, value] : request.extensions) add_extension(cert, issuer, nid, value);
  // Signing comes last because the signature covers everything set above. The call returns the
  // signature's size, so success is any value above 0.
  require(X509_sign(cert, request.issuer_key, EVP_sha256()) > 0, "signature");
  return certificate;
}

std::unique_ptr<FILE, FileCloser> open_for_writing(const std::string& file) {
  std::unique_ptr<FILE, FileCloser> handle(std::fopen(file.c_str(), "wb"));
  require(handle != nullptr, file.c_str());
  return handle;
}

void write_certificate(const std::string& file, X509* certificate) {
  // The temporary handle lives until the end of this statement, so the file is closed when the
  // function returns.
  require(PEM_write_X509(open_for_writing(file).get(), certificate) == 1, file.c_str());
}

void write_key(const std::string& file, EVP_PKEY* key) {
  // No cipher and no password are given, so the key is written unencrypted and the server can load
  // it without a prompt.
  require(PEM_write_PrivateKey(open_for_writing(file).get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          file.c_str());
}

// Lives as long as the process, so the PEM files outlast every server and child.
const TempDir& certificate_folder() {
  static const TempDir folder;
  return folder;
}

// ---- replies ------------------------------------------------------------------------

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Both ends are passed, so texts of different length compare as unequal instead of reading past
  // the shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // `tolower` is undefined for negative values other than EOF, hence the casts for bytes above
    // 127.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// "/a?page=2" gives "/a". Without a "?" `find` returns npos, and the whole target is kept.
std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

// Waits that end early when the server stops, so a slow reply never holds up a test.
class StopSignal {
 public:
  // Returns true when the full delay has passed and false when the server is stopping. After
  // `stop` it returns false at once.
  bool wait(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, delay, [&] { return stopped_; });
  }
  void stop() {
    {
      // The flag changes under the lock, so a waiter cannot check it, miss the change and then
      // sleep through the notification.
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
};

// Bytes of the body that go out, and how they are paced.
struct BodyPlan {
  std::string body;
  std::size_t sent_limit;  // bytes sent before the connection is dropped (or all)
  std::size_t piece_size;
  std::chrono::milliseconds piece_delay;
  // Borrowed from the server's State, which outlives the replies because the destructor joins the
  // server thread first.
  StopSignal* stop;

  // With a limit of 10 and pieces of 4, the offsets 0, 4 and 8 give 4, 4 and 2 bytes. The offset
  // must not exceed the limit or the unsigned subtraction wraps; both providers check this first.
  std::size_t next_piece(std::size_t offset) const {
    const std::size_t left = sent_limit - offset;
    return piece_size == 0 ? left : std::min(left, piece_size);
  }
  // True means carry on; false means the server stopped during the wait.
  bool pause() const { return piece_delay.count() == 0 || stop->wait(piece_delay); }
};

// The size is written in hexadecimal: 26 bytes start with "1a". Empty data would form the closing
// chunk, so callers pass at least one byte.
std::string chunk_frame(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return std::string(size) + std::string(data) + "\r\n";
}

// The chunk framing is written here rather than by the server, which would compress a
// chunked body on its own whenever the client accepts it.
void provide_chunked(httplib::Response& response, const std::string& content_type, BodyPlan plan) {
  response.set_header("Transfer-Encoding", "chunked");
  // Counts body bytes without the chunk framing, which is why the provider's own offset is
  // ignored. It is shared so that copies of the lambda advance the same counter.
  auto sent = std::make_shared<std::size_t>(0);
  response.set_content_provider(content_type, [plan, sent](std::size_t, httplib::DataSink& sink) {
    if (*sent >= plan.sent_limit) {
      // When the limit lies short of the body, failing here leaves out the closing chunk, so the
      // client sees a broken transfer. An empty body goes straight to the closing chunk.
      if (plan.sent_limit < plan.body.size()) return false;
      sink.write("0\r\n\r\n", 5);
      sink.done();
      return true;
    }
    if (!plan.pause()) return false;
    const std::size_t piece = plan.next_piece(*sent);
    const std::string frame = chunk_frame(std::string_view(plan.body).substr(*sent, piece));
    *sent += piece;
    return sink.write(frame.data(), frame.size());
  });
}

void provide_with_length(httplib::Response& response, const std::string& content_type, std::size_t promised,
                         BodyPlan plan) {
  // The server passes the offset reached so far and calls again until the promised length is
  // written, one piece per call.
  response.set_content_provider(promised, content_type,
                                [plan](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                  // Past what may be sent, failing drops the connection
                                  // with the promised length still owed.
                                  if (offset >= plan.sent_limit || !plan.pause()) return false;
                                  return sink.write(plan.body.data() + offset, plan.next_piece(offset));
                                });
}

void apply(const ScriptedReply& reply, httplib::Response& response, StopSignal& stop) {
  response.status = reply.status;
  std::optional<std::size_t> promised;
  std::string content_type;
  // Length and type are held back from the plain headers because the content provider below sets
  // them itself.
  for (const auto& [name, value] : reply.headers) {
    if (equal_ignoring_case(name, "Content-Length")) {
      promised = std::stoull(value);
    } else if (equal_ignoring_case(name, "Content-Type")) {
      content_type = value;
    } else {
      response.set_header(name, value);
    }
  }
  const std::size_t length = promised.value_or(reply.body.size());
  // The smallest of the three wins. A body of 10 with `break_after` 4 sends 4 bytes and drops. A
  // promised length of 20 sends all 10 and then drops, with 10 still owed. A promised length of 5
  // sends 5 and ends normally.
  BodyPlan plan{reply.body, std::min({reply.body.size(), reply.break_after, length}), reply.piece_size,
                reply.piece_delay, &stop};
  // A provider needs some type, so a reply with a body but no type gets the general binary one.
  if (content_type.empty() && (reply.chunked || length > 0)) content_type = "application/octet-stream";
  if (reply.chunked) {
    provide_chunked(response, content_type, std::move(plan));
  } else if (length > 0) {
    provide_with_length(response, content_type, length, std::move(plan));
  } else if (!content_type.empty()) {
    response.set_header("Content-Type", content_type);
  }
}

RecordedRequest record(const httplib::Request& request) {
  RecordedRequest recorded;
  recorded.method = request.method;
  recorded.target = request.target;
  recorded.path = path_of(request.target);
  for (const auto& [name, value] : request.headers) recorded.headers.emplace_back(name, value);
  return recorded;
}

}  // namespace

// ---- TestCertificates ---------------------------------------------------------------

const TestCertificates& TestCertificates::shared() {
  // Made once, on first use, and shared by the servers, so one CA file is enough for a client that
  // talks to several of them.
  static const TestCertificates certificates;
  return certificates;
}

TestCertificates::TestCertificates() {
  const TempDir& folder = certificate_folder();
  ca_file_ = (folder / "ca.pem").string();
  certificate_file_ = (folder / "server.pem").string();
  key_file_ = (folder / "server-key.pem").string();

  const Key ca_key = make_key();
  // The null issuer makes this certificate self-signed. Its key stays in memory and is not written
  // to a file.
  const Certificate ca = make_certificate({"select-server test CA", 1, ca_key.get(), nullptr, ca_key.get(),
                                           {{NID_basic_constraints, "critical,CA:TRUE"},
                                            {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                            {NID_subject_key_identifier, "hash"}}});
  const Key server_key = make_key();
  // Signed with the CA's key, so the CA must be finished first, including its key identifier. The
  // alternative names hold the loopback address as an IP entry, which is where clients check an
  // address.
  const Certificate server = make_certificate({"127.0.0.1", 2, server_key.get(), ca.get(), ca_key.get(),
                                               {{NID_basic_constraints, "critical,CA:FALSE"},
                                                {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                                                {NID_ext_key_usage, "serverAuth"},
                                                {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                                {NID_subject_key_identifier, "hash"},
                                                {NID_authority_key_identifier, "keyid:always"}}});
  write_certificate(ca_file_, ca.get());
  write_certificate(certificate_file_, server.get());
  write_key(key_file_, server_key.get());
}

// ---- ScriptedReply, RecordedRequest -------------------------------------------------

namespace {

ScriptedReply typed_body(std::string content_type, std::string body, int status) {
  ScriptedReply reply;
  reply.status = status;
  // `apply` later picks the type out of this list.
  reply.headers = {{"Content-Type", std::move(content_type)}};
  reply.body = std::move(body);
  return reply;
}

}  // namespace

ScriptedReply ScriptedReply::text(std::string body, int status) {
  return typed_body("text/plain; charset=utf-8", std::move(body), status);
}

ScriptedReply ScriptedReply::json(std::string body, int status) {
  return typed_body("application/json", std::move(body), status);
}

ScriptedReply ScriptedReply::redirect(std::string location, int status) {
  ScriptedReply reply;
  reply.status = status;
  reply.headers = {{"Location", std::move(location)}};
  return reply;
}

// Returns the first match in any letter case. An absent header and an empty one both give "".
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (equal_ignoring_case(key, name)) return value;
  }
  return "";
}

// ---- HttpsServer --------------------------------------------------------------------

struct HttpsServer::State {
  httplib::SSLServer server{TestCertificates::shared().certificate_file().c_str(),
                            TestCertificates::shared().key_file().c_str()};
  std::thread thread;
  int port = 0;
  StopSignal stop;

  // Guards `handlers` and `requests`, which test code and server threads both use.
  mutable std::mutex mutex;
  std::map<std::string, Handler> handlers;
  std::vector<RecordedRequest> requests;

  ScriptedReply answer(const RecordedRequest& request) {
    // The handler is copied under the lock and called after it is released, so a slow handler does
    // not block other requests, and one that asks this server for its log does not deadlock.
    Handler handler;
    {
      std::lock_guard lock(mutex);
      // Logged before the lookup, so requests to unknown paths are counted too.
      requests.push_back(request);
      if (const auto found = handlers.find(request.path); found != handlers.end()) handler = found->second;
    }
    return handler ? handler(request) : ScriptedReply::text("not found", 404);
  }
};

HttpsServer::HttpsServer() : state_(std::make_unique<State>()) {
  // A client that hangs up mid-reply must not kill the test process.
  std::signal(SIGPIPE, SIG_IGN);
  // The lambdas refer to the State on the heap, whose address stays the same until the destructor
  // has joined the thread.
  State& state = *state_;
  if (!state.server.is_valid()) throw std::runtime_error("the test HTTPS server cannot use its certificate");
  // Reporting each request as handled keeps httplib's own routing out of play, so the scripted
  // handlers see every method and path.
  state.server.set_pre_routing_handler([&state](const httplib::Request& request, httplib::Response& response) {
    apply(state.answer(record(request)), response, state.stop);
    return httplib::Server::HandlerResponse::Handled;
  });
  // Binding happens before the thread starts, so the port is known when the constructor returns.
  state.port = state.server.bind_to_any_port("127.0.0.1");
  if (state.port <= 0) throw std::runtime_error("the test HTTPS server cannot bind to 127.0.0.1");
  state.thread = std::thread([&state] { state.server.listen_after_bind(); });
  // stop() does nothing until the server runs, so make sure it does before anyone may stop it.
  while (!state.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsServer::~HttpsServer() {
  // The order matters: wake the paused replies, stop the server, then join, so that no thread
  // still uses the State when it is freed.
  state_->stop.stop();
  state_->server.stop();
  state_->thread.join();
}

std::string HttpsServer::base_url() const { return "https://127.0.0.1:" + std::to_string(state_->port); }

int HttpsServer::port() const { return state_->port; }

const std::string& HttpsServer::ca_file() const { return TestCertificates::shared().ca_file(); }

void HttpsServer::on(const std::string& path, ScriptedReply reply) {
  on(path, Handler([reply = std::move(reply)](const RecordedRequest&) { return reply; }));
}

void HttpsServer::on_sequence(const std::string& path, std::vector<ScriptedReply> replies) {
  // An empty list would make `size() - 1` wrap around below.
  if (replies.empty()) throw std::invalid_argument("on_sequence needs at least one reply");
  // Each request calls its own copy of the handler, so the counter is shared, and atomic because
  // requests may overlap. With two replies, the first request gets index 0 and all later ones
  // index 1.
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  on(path, Handler([replies = std::move(replies), next](const RecordedRequest&) {
       const std::size_t index = std::min(next->fetch_add(1), replies.size() - 1);
       return replies[index];
     }));
}

void HttpsServer::on(const std::string& path, Handler handler) {
  std::lock_guard lock(state_->mutex);
  // Replaces an earlier handler for the path; the next request already meets the new one.
  state_->handlers[path] = std::move(handler);
}

// Returns a copy, because server threads may add to the log while the caller reads it.
std::vector<RecordedRequest> HttpsServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::size_t HttpsServer::count(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  // Compares paths without their query, so the pages of one list count together.
  return static_cast<std::size_t>(std::count_if(state_->requests.begin(), state_->requests.end(),
                                                [&](const RecordedRequest& request) { return request.path == path; }));
}

int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("cannot make a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which `getsockname` then reads back.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  ::close(fd);
  // Checked after the close, so the socket is released on failure as well.
  if (!bound) throw std::runtime_error("cannot find a free port on 127.0.0.1");
  return ntohs(address.sin_port);
}

}  // namespace test_support
