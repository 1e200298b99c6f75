#include "utils/http.hpp"

#include "utils/interrupt.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace utils::http {
namespace {

constexpr std::string_view default_user_agent = "select-server/1.0";
// Body bytes held ahead of the reader before the transfer is paused; keeps memory flat
// however fast the server sends.
constexpr std::size_t buffer_limit = 256 * 1024;
// The header lines of one reply, together; libcurl bounds each line, not their sum.
constexpr std::size_t head_limit = 256 * 1024;

using Clock = std::chrono::steady_clock;

// Lengths are compared first because std::equal reads `b` for the full length of `a`. The casts
// are needed because std::tolower is undefined for negative char values other than EOF.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Stricter than `scheme_length` alone: "localhost:8080" has a scheme-like start of 9 characters
// but fails here for want of "://".
bool has_scheme(std::string_view url) {
  const std::size_t length = scheme_length(url);
  return length > 0 && url.substr(length).starts_with("://");
}

bool is_https(std::string_view url) { return equal_ignoring_case(url.substr(0, scheme_length(url)), "https"); }

// The digits of a Content-Length value as libcurl reads them: after an optional "+", up
// to the first other character. Empty where libcurl takes no number from it (and refuses
// the reply itself).
std::string_view length_digits(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  const auto end = std::find_if(value.begin(), value.end(), [](char c) { return c < '0' || c > '9'; });
  return value.substr(0, static_cast<std::size_t>(end - value.begin()));
}

std::vector<std::string_view> list_elements(std::string_view value) {
  std::vector<std::string_view> elements;
  while (true) {
    const std::size_t comma = value.find(',');
    elements.push_back(trim(value.substr(0, comma)));
    if (comma == std::string_view::npos) return elements;
    value.remove_prefix(comma + 1);
  }
}

std::string duration_text(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " s";
  return std::to_string(wait.count()) + " ms";
}

struct EasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

}  // namespace

void Headers::add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }

std::optional<std::string> Headers::find(std::string_view name) const {
  for (const auto& [key, value] : entries_) {
    if (equal_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::find_all(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& [key, value] : entries_) {
    if (equal_ignoring_case(key, name)) values.emplace_back(value);
  }
  return values;
}

// One transfer: an easy handle driven by its own multi handle, so that the status and
// headers can be handed over before the body is read.
struct StreamedReply::Transfer {
  std::unique_ptr<CURL, EasyDeleter> easy{curl_easy_init()};
  std::unique_ptr<CURLM, MultiDeleter> multi{curl_multi_init()};
  std::unique_ptr<curl_slist, ListDeleter> header_list;
  bool attached = false;
  bool following_redirects = false;
  bool started_on_https = false;
  std::optional<std::uint64_t> body_limit;
  std::optional<std::chrono::milliseconds> read_timeout;
  char error_text[CURL_ERROR_SIZE] = {};

  ReplyHead head;
  bool head_complete = false;
  // Only the first line of a head is its status line; a later line that begins with
  // "HTTP/" is a header line like any other.
  bool awaiting_status_line = true;
  bool location_seen = false;
  bool finished = false;
  bool paused = false;
  CURLcode result = CURLE_OK;
  std::string pending;  // body bytes received and not yet read
  std::size_t pending_offset = 0;
  std::size_t head_bytes = 0;         // of the reply whose head is arriving
  std::uint64_t body_received = 0;    // decoded body bytes of the final reply
  std::uint64_t bytes_seen = 0;       // head and body bytes so far, for the read time-out
  curl_off_t coded_body_seen = 0;     // body bytes as they came, before any decoding
  Clock::time_point last_data = Clock::now();
  // What the body must add up to: the reply's length, where no coding changes the count.
  std::optional<std::uint64_t> expected_length;
  // Why we ended the transfer ourselves; it stands in place of libcurl's text.
  std::optional<std::string> refusal;

  // Runs before the members are destroyed, so the easy handle leaves the multi handle while both
  // still exist. The header list is freed after that, when the transfer no longer uses it.
  ~Transfer() {
    if (attached) curl_multi_remove_handle(multi.get(), easy.get());
  }

  // A return other than the size given ends the transfer; `refusal` then says why.
  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->header_line(std::string_view(data, size * count)) ? size * count : 0;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    if (transfer->pending.size() - transfer->pending_offset >= buffer_limit) {
      transfer->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    const std::size_t length = size * count;
    if (transfer->body_limit && length > *transfer->body_limit - transfer->body_received) {
      transfer->refusal = body_limit_text(*transfer->body_limit);
      return 0;
    }
    transfer->body_received += length;
    transfer->bytes_seen += length;
    transfer->head_complete = true;
    transfer->pending.append(data, length);
    return length;
  }

  static std::string body_limit_text(std::uint64_t limit) {
    return "the reply body is larger than the limit of " + size_text(limit);
  }

  bool header_line(std::string_view line) {
    bytes_seen += line.size();
    const bool status_line = std::exchange(awaiting_status_line, false) && line.starts_with("HTTP/");
    if (status_line) {
      head.headers.clear();
      head_bytes = 0;
      body_received = 0;
      expected_length.reset();
      location_seen = false;
      const auto first_space = line.find(' ');
      const auto second_space = first_space == std::string_view::npos ? first_space : line.find(' ', first_space + 1);
      head.reason = second_space == std::string_view::npos ? "" : std::string(trim(line.substr(second_space + 1)));
      return true;
    }
    head_bytes += line.size();
    if (head_bytes > head_limit) {
      refusal = "the reply head is too large";
      return false;
    }
    if (trim(line).empty()) {
      long code = 0;
      curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
      const bool informational = code >= 100 && code < 200;
      const bool redirected = following_redirects && code >= 300 && code < 400 && location_seen;
      if (informational || redirected) {
        awaiting_status_line = true;
        return true;
      }
      // An invalid head fails before anyone acts on it (a downloader's target stays
      // untouched).
      if (!check_length(code)) return false;
      head_complete = true;
      return true;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    std::string name(trim(line.substr(0, colon)));
    if (equal_ignoring_case(name, "location")) location_seen = true;
    head.headers.add(std::move(name), std::string(trim(line.substr(colon + 1))));
    return true;
  }

  // libcurl quietly ignores a length too large for its count, and takes the last of
  // several: either way a body cut short would pass for whole.
  bool check_length(long code) {
    std::optional<std::uint64_t> length;
    std::string length_text;
    // Under a content coding the length counts bytes we never see; under chunked
    // framing it does not count at all.
    bool counts_other_bytes = !head.headers.find_all("transfer-encoding").empty();
    for (const std::string_view coding : head.headers.find_all("content-encoding")) {
      if (!equal_ignoring_case(coding, "identity")) counts_other_bytes = true;
    }
    for (const std::string_view value : head.headers.find_all("content-length")) {
      // A list ("5, 5") repeats one length; a value with no digits libcurl refuses itself.
      for (const std::string_view element : list_elements(value)) {
        const std::string_view digits = length_digits(element);
        if (digits.empty()) continue;
        std::int64_t parsed = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
        if (error != std::errc() || end != digits.data() + digits.size()) {
          refusal = "invalid reply: Content-Length " + std::string(element) + " does not fit a 64-bit count";
          return false;
        }
        if (length && *length != static_cast<std::uint64_t>(parsed)) {
          refusal = "invalid reply: two different Content-Length values, " + length_text + " and " + std::string(element);
          return false;
        }
        length = static_cast<std::uint64_t>(parsed);
        length_text = element;
      }
    }
    const bool bodyless = code == 204 || code == 304;
    if (length && !bodyless && !counts_other_bytes) expected_length = length;
    return true;
  }

  std::string broke_off_text() const {
    return "the body broke off after " + std::to_string(body_received) + " of " + std::to_string(*expected_length) +
           " bytes";
  }

  void configure(const Request& request) {
    if (!easy || !multi) throw HttpError("cannot create an HTTP transfer");
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, request.https_only ? "https" : "http,https");
    // Once on https, a redirect must not hand the rest of the transfer to plain http.
    started_on_https = is_https(request.url);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, started_on_https ? "https" : "http,https");
    following_redirects = request.max_redirects > 0;
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, following_redirects ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, request.max_redirects);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, request.ca_file.c_str());
    // Typed text reaches paths percent-encoded; what is built is what is sent.
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    // A proxy's answer to the tunnel request is no reply: the head is the server's.
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, default_user_agent.data());
    if (request.connect_timeout) {
      curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
    }
    // The read time-out is watched in `pump`: libcurl's low-speed limit judges an
    // average, and would fail a slow reply that never goes silent for long.
    read_timeout = request.read_timeout;
    body_limit = request.body_limit;
    for (const auto& [name, value] : request.headers) {
      const std::string line = name + ": " + value;
      curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
      if (grown == nullptr) throw HttpError("cannot build the request headers");
      header_list.release();
      header_list.reset(grown);
    }
    if (header_list) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    if (curl_multi_add_handle(multi.get(), handle) != CURLM_OK) throw HttpError("cannot start the HTTP transfer");
    attached = true;
  }

  std::string failure_text() const {
    if (refusal) return *refusal;
    if (result == CURLE_OUT_OF_MEMORY && !head_complete) return "the reply head is too large";
    if (result == CURLE_OUT_OF_MEMORY && body_limit) return body_limit_text(*body_limit);
    if (result == CURLE_PARTIAL_FILE && expected_length) return broke_off_text();
    if (result == CURLE_UNSUPPORTED_PROTOCOL && started_on_https && location_seen) {
      if (const auto location = head.headers.find("location")) {
        return "the redirect to " + *location + " is not followed: a transfer on https stays on https";
      }
    }
    std::string text = curl_easy_strerror(result);
    if (error_text[0] != '\0' && std::strcmp(error_text, text.c_str()) != 0) {
      text += ": ";
      text += error_text;
    }
    return text;
  }

  // Lets libcurl make progress once. Only a round that brought nothing waits for the
  // network: after one that filled the buffer the socket is paused, and a wait would
  // sit out its whole time-out.
  void pump() {
    const std::size_t pending_before = pending.size();
    const bool head_before = head_complete;
    const std::uint64_t seen_before = bytes_seen;
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) throw HttpError("the HTTP transfer failed");
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
      if (message->msg == CURLMSG_DONE) {
        finished = true;
        result = message->data.result;
      }
    }
    const bool progressed = paused || pending.size() != pending_before || head_complete != head_before;
    if (!finished && running > 0 && !progressed) {
      curl_multi_poll(multi.get(), nullptr, 0, 50, nullptr);
    }
    interrupt::raise_if_pending();
    if (!finished) watch_read_timeout(bytes_seen != seen_before || coded_body_grew());
  }

  // Compressed bytes arrive before they decode to anything (a gzip header decodes to
  // nothing at all), and they are reply data all the same.
  bool coded_body_grew() {
    curl_off_t received = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_SIZE_DOWNLOAD_T, &received);
    return std::exchange(coded_body_seen, received) != received;
  }

  // Counts only the time spent waiting: connecting has its own time-out, and time
  // the reader spends elsewhere is none of the server's doing.
  void watch_read_timeout(bool data_arrived) {
    if (!read_timeout) return;
    const auto now = Clock::now();
    curl_off_t request_sent_after = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_PRETRANSFER_TIME_T, &request_sent_after);
    if (data_arrived || request_sent_after == 0) {
      last_data = now;
    } else if (now - last_data >= *read_timeout) {
      throw HttpError("no reply data came for " + duration_text(*read_timeout));
    }
  }

  void fill_final_head() {
    // Read once waiting for the head is over, when libcurl's values describe the last reply and
    // not a redirect on the way. The URL text belongs to the handle, hence the copy.
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &head.status);
    char* url = nullptr;
    curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &url);
    if (url != nullptr) head.url = url;
    if (head.reason.empty()) head.reason = std::string(standard_reason(head.status));
  }

  void await_head() {
    last_data = Clock::now();
    while (!head_complete && !finished) pump();
    // A failure after the head belongs to the body: the reader gets the bytes that did
    // arrive first, and the error where the body breaks off.
    if (!head_complete && result != CURLE_OK) throw HttpError(failure_text());
    fill_final_head();
  }

  std::string_view next(std::size_t max_size) {
    last_data = Clock::now();
    while (pending_offset == pending.size() && !finished) {
      pending.clear();
      pending_offset = 0;
      if (paused) {
        paused = false;
        // Resuming hands over the data that libcurl held back, and our refusal of it
        // shows only in this result.
        if (const CURLcode resumed = curl_easy_pause(easy.get(), CURLPAUSE_CONT); resumed != CURLE_OK) {
          finished = true;
          result = resumed;
          break;
        }
        if (pending_offset < pending.size()) break;
      }
      pump();
    }
    const std::size_t available = pending.size() - pending_offset;
    if (available == 0) {
      if (result != CURLE_OK) throw HttpError(failure_text());
      if (expected_length && body_received != *expected_length) throw HttpError(broke_off_text());
      return {};
    }
    const std::size_t count = std::min(available, max_size);
    const std::string_view piece(pending.data() + pending_offset, count);
    pending_offset += count;
    return piece;
  }
};

StreamedReply::StreamedReply(const Request& request) : transfer_(std::make_unique<Transfer>()) {
  if (!has_scheme(request.url)) {
    throw HttpError("Invalid URL '" + request.url + "': No scheme supplied. Perhaps you meant https://" +
                    request.url + "?");
  }
  if (request.https_only && !is_https(request.url)) throw HttpError(request.url + " is not fetched: it is not https");
  transfer_->configure(request);
  transfer_->await_head();
}

StreamedReply::~StreamedReply() = default;
StreamedReply::StreamedReply(StreamedReply&&) noexcept = default;
StreamedReply& StreamedReply::operator=(StreamedReply&&) noexcept = default;

const ReplyHead& StreamedReply::head() const noexcept { return transfer_->head; }

std::size_t StreamedReply::read(std::span<char> buffer) {
  const std::string_view piece = transfer_->next(buffer.size());
  if (!piece.empty()) std::memcpy(buffer.data(), piece.data(), piece.size());
  return piece.size();
}

std::string_view StreamedReply::next(std::size_t max_size) { return transfer_->next(max_size); }

// The head is copied through the base reference, then the body grows by up to 16384 bytes per
// read. A 404 comes back like a 200, so callers that care must use `raise_for_status`.
Reply get(const Request& request) {
  StreamedReply streamed(request);
  Reply reply;
  static_cast<ReplyHead&>(reply) = streamed.head();
  char chunk[16384];
  while (const std::size_t n = streamed.read(chunk)) reply.body.append(chunk, n);
  return reply;
}

ReplyHead get_and_drop_body(const Request& request) {
  Request unbounded = request;
  // Nothing is kept, so no size can hurt.
  unbounded.body_limit.reset();
  StreamedReply streamed(unbounded);
  while (!streamed.next(buffer_limit).empty()) {
  }
  return streamed.head();
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kib = 1024;
  if (bytes >= kib * kib && bytes % (kib * kib) == 0) return std::to_string(bytes / (kib * kib)) + " MiB";
  if (bytes >= kib && bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// A 404 gives "404 Client Error: Not Found for url: " and the address. Codes outside 400 to 599
// leave `kind` null and pass.
void raise_for_status(const ReplyHead& head) {
  const char* kind = nullptr;
  if (head.status >= 400 && head.status < 500) kind = "Client Error";
  if (head.status >= 500 && head.status < 600) kind = "Server Error";
  if (kind == nullptr) return;
  throw HttpStatusError(std::to_string(head.status) + " " + kind + ": " + head.reason + " for url: " + head.url,
                        head.status);
}

std::string_view standard_reason(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 418: return "I'm a Teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

// Works byte by byte, so "é" in UTF-8, the bytes C3 A9, becomes "%C3%A9", and a slash becomes
// "%2F". A lone ".." turns into "%2E%2E", while the dots in "a..b" stay.
std::string encode_path_segment(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  const bool dots_only = text == "." || text == "..";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved && !(dots_only && c == '.')) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0x0F]);
    }
  }
  return out;
}

std::size_t scheme_length(std::string_view url) {
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (url.empty() || !is_letter(url[0])) return 0;
  std::size_t i = 1;
  while (i < url.size() &&
         (is_letter(url[i]) || (url[i] >= '0' && url[i] <= '9') || url[i] == '+' || url[i] == '-' || url[i] == '.')) {
    ++i;
  }
  return i < url.size() && url[i] == ':' ? i : 0;
}

// Belongs at start-up, before the first transfer and before other threads use libcurl.
void global_init() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw StartupError("cannot ready the HTTPS client");
}

}  // namespace utils::http
