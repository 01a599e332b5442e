#include "http/http_client.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "base/ascii.h"
#include "base/text.h"
#include "http/curl_library.h"
#include "http/curl_target.h"
#include "http/proxy_registry.h"
#include "http/proxy_settings.h"
#include "http/tls_roots.h"
#include "url/url.h"

namespace tarnwick {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kMaxRedirects = 10;
constexpr long kIdleConnectionSeconds = 90;
// libcurl keeps its deadlines in 32-bit milliseconds and takes them as a long (itself 32-bit
// and signed on Windows); longer timeouts mean "no limit".
constexpr long kUnlimitedMilliseconds =
    static_cast<long>(std::min<long long>(4'000'000'000, std::numeric_limits<long>::max()));
constexpr std::uint64_t kMaxTimeoutSeconds =
    std::min<std::uint64_t>(4'000'000, kUnlimitedMilliseconds / 1000);
// A Content-Length beyond this is not trusted for the up-front reservation.
constexpr std::size_t kMaxReservation = 64u << 20;
// A body this large is given this much room beyond its size: once it is freed, the response
// written from it fits in its place instead of growing the heap.
constexpr std::size_t kLargeBody = 1u << 20;
constexpr std::size_t kRoomForAnswer = 1u << 20;
constexpr long kReceiveBufferSize = 512L << 10;

// Empty values remove headers libcurl would add by itself.
constexpr std::string_view kPostHeaders[] = {
    "Content-Type: application/json",
    "Accept: application/json, text/event-stream",
    "Expect:",
    "Proxy-Connection:",
};
// A form: the sign-in's token requests, whose answers are JSON.
constexpr std::string_view kFormHeaders[] = {
    "Content-Type: application/x-www-form-urlencoded",
    "Accept: application/json",
    "Expect:",
    "Proxy-Connection:",
};
// Requests without a body: a GET, a DELETE.
constexpr std::string_view kBodilessHeaders[] = {
    "Accept: application/json, text/event-stream",
    "Expect:",
    "Proxy-Connection:",
};

// What one hop of a redirect chain sends.
enum class HopMethod { Post, PostForm, Get, Delete };

bool has_body(HopMethod method) {
  return method == HopMethod::Post || method == HopMethod::PostForm;
}

HopMethod hop_method(HttpRequest::Method method) {
  switch (method) {
    case HttpRequest::Method::Post:
      return HopMethod::Post;
    case HttpRequest::Method::PostForm:
      return HopMethod::PostForm;
    case HttpRequest::Method::Get:
      return HopMethod::Get;
    case HttpRequest::Method::Delete:
      break;
  }
  return HopMethod::Delete;
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// 301, 302 and 303 repeat a POST as a GET without a body.
bool redirect_drops_body(long status) {
  return status == 301 || status == 302 || status == 303;
}

// Whether the header line `line` is a `name` header (names ignore letter case).
bool is_header(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' &&
         equals_ignoring_ascii_case(line.substr(0, name.size()), name);
}

std::string_view trim_header_value(std::string_view value) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t start = value.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  return value.substr(start, value.find_last_not_of(kBlanks) - start + 1);
}

// What one transfer (one hop of a redirect chain) has received so far.
struct Exchange {
  std::string body;
  long status = 0;
  std::optional<std::string> location;  // the first Location header's value
  bool is_redirect = false;             // a redirect to follow: its body is dropped
  bool head_complete = false;           // the head of the final answer has arrived
  std::size_t content_length = 0;
  bool has_content_length = false;
  // The size of the last body that came without a length (chunked event streams, mostly):
  // the next one is likely as large.
  std::size_t size_hint = 0;
  // The body checked as UTF-8 while it arrives, so the check overlaps the transfer.
  GrowingUtf8Check body_utf8;
  // Told of the final answer's body as it arrives.
  TextProgress* progress = nullptr;
  // Abandons the transfer once cancelled.
  const CancelSignal* cancel = nullptr;
  // An answer header whose value is kept (its lines joined), and whether redirects count.
  std::string_view reported_name;
  std::optional<std::string> reported_value;
  bool follow_redirects = true;
  // The transfer's handle, and what before_attempt has seen of its attempts.
  CURL* handle = nullptr;
  bool attempted = false;
  long written_before_attempt = 0;
  bool resend_stopped = false;

  void on_status_line(std::string_view line) {
    status = 0;
    location.reset();
    reported_value.reset();
    content_length = 0;
    has_content_length = false;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return;
    const std::string_view code = line.substr(space + 1, 3);
    std::from_chars(code.data(), code.data() + code.size(), status);
  }

  void on_header_line(std::string_view line) {
    if (line.starts_with("HTTP/")) return on_status_line(line);
    if (line == "\r\n" || line == "\n") return on_head_end();
    if (!location && starts_with_ignoring_ascii_case(line, "location:")) {
      location = trim_header_value(line.substr(9));
    }
    if (!reported_name.empty() && is_header(line, reported_name)) {
      const std::string_view value = trim_header_value(line.substr(reported_name.size() + 1));
      if (reported_value) {
        reported_value->append(", ").append(value);
      } else {
        reported_value.emplace(value);
      }
    }
    if (starts_with_ignoring_ascii_case(line, "content-length:")) {
      std::string_view value = line.substr(15);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      has_content_length =
          std::from_chars(value.data(), value.data() + value.size(), content_length).ec ==
          std::errc();
    }
  }

  void on_head_end() {
    if (status < 200) return;  // an interim answer such as 100 Continue
    if (follow_redirects && is_followed_redirect(status) && location) {
      is_redirect = true;
      return;
    }
    head_complete = true;
    if (progress != nullptr) progress->text_started();
    const std::size_t expected = has_content_length ? content_length : size_hint;
    body.reserve(
        std::min(expected < kLargeBody ? expected : expected + kRoomForAnswer, kMaxReservation));
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<Exchange*>(user)->on_header_line(std::string_view(data, size * count));
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->is_redirect) return size * count;
  std::string& body = exchange->body;
  // A body of unknown length grows fourfold: the outgrown buffers, added up, then leave a
  // hole where the document read from it fits, and fewer bytes are copied.
  if (body.size() + size * count > body.capacity()) {
    body.reserve(std::max(body.capacity() * 4, body.size() + size * count));
  }
  body.append(data, size * count);
  exchange->body_utf8.check(body, false);
  if (exchange->progress != nullptr) exchange->progress->text_grew(body);
  return size * count;
}

// libcurl calls this before every attempt to send the request. When a kept-alive connection
// dies before any answer byte, libcurl tries again on a new connection with the same request,
// which may already have run upstream. Another attempt goes ahead only when nothing was written
// in the earlier ones (a connection found dead before the request went out); libcurl counts the
// bytes written over the whole transfer in CURLINFO_REQUEST_SIZE.
int before_attempt(void* user, char*, char*, int, int) {
  auto* exchange = static_cast<Exchange*>(user);
  long written = 0;
  curl_library().easy_getinfo(exchange->handle, CURLINFO_REQUEST_SIZE, &written);
  if (exchange->attempted && written != exchange->written_before_attempt) {
    exchange->resend_stopped = true;
    return CURL_PREREQFUNC_ABORT;
  }
  exchange->attempted = true;
  exchange->written_before_attempt = written;
  return CURL_PREREQFUNC_OK;
}

// libcurl calls this while a transfer runs, at least about once a second: a cancelled exchange
// is abandoned.
int on_transfer_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const CancelSignal* cancel = static_cast<Exchange*>(user)->cancel;
  return cancel != nullptr && cancel->cancelled() ? 1 : 0;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_library().slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// libcurl takes "Name:" with nothing after the colon as "send no Name header"; a header with
// an empty value is written "Name;".
std::string curl_header_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos ||
      line.find_first_not_of(" \t", colon + 1) != std::string_view::npos) {
    return std::string(line);
  }
  return std::string(line.substr(0, colon)) + ";";
}

// The lines of `base` (libcurl's own forms) and then those of `extra`; null when out of
// memory.
HeaderList make_header_list(std::span<const std::string_view> base,
                            std::span<const std::string> extra) {
  curl_slist* list = nullptr;
  const auto append_line = [&list](const std::string& line) {
    curl_slist* grown = curl_library().slist_append(list, line.c_str());
    if (grown != nullptr) list = grown;
    return grown != nullptr;
  };
  const auto append_base = [&](std::string_view line) { return append_line(std::string(line)); };
  const auto append_extra = [&](const std::string& line) {
    return append_line(curl_header_line(line));
  };
  const bool complete =
      std::ranges::all_of(base, append_base) && std::ranges::all_of(extra, append_extra);
  HeaderList owned(list);
  return complete ? std::move(owned) : nullptr;
}

// The header lists of a POST, of a form and of a request without a body, with the same
// further lines.
struct HeaderLists {
  HeaderList post;
  HeaderList form;
  HeaderList bodiless;

  [[nodiscard]] static std::optional<HeaderLists> make(std::span<const std::string> extra) {
    HeaderLists lists{make_header_list(kPostHeaders, extra), make_header_list(kFormHeaders, extra),
                      make_header_list(kBodilessHeaders, extra)};
    if (!lists.post || !lists.form || !lists.bodiless) return std::nullopt;
    return lists;
  }

  [[nodiscard]] curl_slist* of(HopMethod method) const {
    if (method == HopMethod::Post) return post.get();
    return method == HopMethod::PostForm ? form.get() : bodiless.get();
  }
};

// A copy of `lines` with `extra` after them, for a hop that needs a header of its own; null
// when out of memory.
HeaderList with_line(const curl_slist* lines, const std::string& extra) {
  curl_slist* list = nullptr;
  const auto append = [&list](const char* line) {
    curl_slist* grown = curl_library().slist_append(list, line);
    if (grown != nullptr) list = grown;
    return grown != nullptr;
  };
  bool complete = true;
  for (const curl_slist* line = lines; complete && line != nullptr; line = line->next) {
    complete = append(line->data);
  }
  complete = complete && append(extra.c_str());
  HeaderList owned(list);
  return complete ? std::move(owned) : nullptr;
}

const char* c_str_or_null(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

// The roots of the run, for servers and for HTTPS proxies alike; libcurl reads the PEM text in
// place. Schannel also checks revocation (OpenSSL, as libcurl drives it, does not): a revoked
// certificate is refused, but revocation data that cannot be fetched (offline, or a root that
// names no list) does not refuse every server.
template <typename Setter>
void set_trusted_roots(const TrustedRoots& roots, const Setter& set) {
  if (!roots.file.empty()) {
    set(CURLOPT_CAINFO, roots.file.c_str());
    set(CURLOPT_PROXY_CAINFO, roots.file.c_str());
  }
  if (!roots.directory.empty()) {
    set(CURLOPT_CAPATH, roots.directory.c_str());
    set(CURLOPT_PROXY_CAPATH, roots.directory.c_str());
  }
  if (!roots.certificates.empty()) {
    curl_blob blob{const_cast<char*>(roots.certificates.data()), roots.certificates.size(),
                   CURL_BLOB_NOCOPY};
    set(CURLOPT_CAINFO_BLOB, &blob);
    set(CURLOPT_PROXY_CAINFO_BLOB, &blob);
  }
  set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  set(CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
}

bool has_credentials(const Url& url) {
  return !url.username.empty() || !url.password.empty();
}

// Where credentials may go: the same host and port.
bool same_host_and_port(const Url& a, const Url& b) {
  return a.host == b.host && a.effective_port() == b.effective_port();
}

bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && same_host_and_port(a, b);
}

HttpFailure sending_failure(std::string cause) {
  return HttpFailure{HttpFailure::Stage::Sending, ProxyError(std::move(cause))};
}

}  // namespace

// What one hop of a redirect chain sends, and how long it may take.
struct Hop {
  HopMethod method = HopMethod::Post;
  std::string_view body;
  curl_slist* headers = nullptr;
  std::optional<milliseconds> left;  // nullopt: no limit
};

struct HttpClient::Impl {
  struct EasyDeleter {
    void operator()(CURL* easy) const { curl_library().easy_cleanup(easy); }
  };

  // Before the handle, which points into it, so it outlives the handle.
  TrustedRoots roots;
  std::unique_ptr<CURL, EasyDeleter> handle;
  HeaderLists plain_headers;
  // The lists with the origin headers of the last request that had any, kept while they
  // stay the same.
  std::vector<std::string> origin_headers;
  std::optional<HeaderLists> headers_at_origin;
  HeaderList hop_headers;               // the headers of a hop that needs one more (a Host header)
  std::optional<milliseconds> timeout;  // nullopt: no limit
  ProxySettings proxies;
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  // Every request goes to the same URL: it is taken apart once.
  std::string last_url;
  std::optional<Url> last_target;
  std::size_t unsized_body_hint = 0;

  [[nodiscard]] Result<Url> target_of(std::string_view url);
  /// The header lists for requests with the further lines `extra`, or null when out of memory.
  [[nodiscard]] const HeaderLists* header_lists(std::span<const std::string> extra);
  [[nodiscard]] std::expected<std::optional<milliseconds>, HttpFailure> time_left(
      Clock::time_point start, std::optional<milliseconds> limit) const;
  [[nodiscard]] std::expected<void, HttpFailure> perform(const Url& target, const Url& original,
                                                         const Hop& hop, Exchange& exchange);
  /// The final answer from `exchange`, its body moved out.
  [[nodiscard]] HttpResponse response(long status, Exchange& exchange) const;
  [[nodiscard]] static std::expected<Url, HttpFailure> redirect_target(const Url& current,
                                                                       const Exchange& exchange);

  [[nodiscard]] CURLcode configure();
  [[nodiscard]] CURLcode prepare_hop(const Url& target, const Url& original, const Hop& hop,
                                     Exchange& exchange);
  [[nodiscard]] std::string error_text(CURLcode code) const;
};

CURLcode HttpClient::Impl::configure() {
  CURL* h = handle.get();
  CURLcode code = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_library().easy_setopt(h, option, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, error_buffer.data());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed by send, hop by hop
  // URLs come already parsed and normalised (url.h): libcurl must not rework the path.
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set(CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set_trusted_roots(roots, set);
  set(CURLOPT_TCP_NODELAY, 1L);
  // Large answers arrive in few reads (and few polls) instead of one per 16 KiB.
  set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  set(CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  // Proxies come from ProxySettings alone; an empty list stops libcurl reading no_proxy.
  set(CURLOPT_NOPROXY, "");
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_PREREQFUNCTION, &before_attempt);
  set(CURLOPT_XFERINFOFUNCTION, &on_transfer_progress);
  set(CURLOPT_NOPROGRESS, 0L);
  return code;
}

CURLcode HttpClient::Impl::prepare_hop(const Url& target, const Url& original, const Hop& hop,
                                       Exchange& exchange) {
  CURL* h = handle.get();
  CURLcode code = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_library().easy_setopt(h, option, value);
  };
  const ProxyServer* proxy = proxies.proxy_for(target.scheme, target.host);
  const CurlTarget wire =
      curl_target(target, proxy != nullptr && proxy_forwards(proxy->url, target.scheme));
  set(CURLOPT_URL, wire.url.c_str());
  set(CURLOPT_REQUEST_TARGET, wire.request_target.c_str());
  // Credentials go only to the host (and port) whose URL carried them, and only when there
  // is a user name or a password.
  const Url* credentials = has_credentials(target) ? &target : nullptr;
  if (!credentials && has_credentials(original) && same_host_and_port(target, original)) {
    credentials = &original;
  }
  const std::string username = credentials ? percent_decode(credentials->username) : "";
  const std::string password = credentials ? percent_decode(credentials->password) : "";
  set(CURLOPT_USERNAME, credentials ? username.c_str() : nullptr);
  set(CURLOPT_PASSWORD, credentials ? password.c_str() : nullptr);

  set(CURLOPT_PROXY, proxy ? proxy->url.c_str() : "");
  set(CURLOPT_PROXYUSERNAME, proxy ? c_str_or_null(proxy->username) : nullptr);
  set(CURLOPT_PROXYPASSWORD, proxy ? c_str_or_null(proxy->password) : nullptr);

  if (has_body(hop.method)) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
    set(CURLOPT_POSTFIELDS, hop.body.data());
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  set(CURLOPT_CUSTOMREQUEST, hop.method == HopMethod::Delete ? "DELETE" : nullptr);
  curl_slist* headers = hop.headers;
  hop_headers.reset();
  if (wire.host_header) {
    hop_headers = with_line(hop.headers, *wire.host_header);
    if (!hop_headers) return CURLE_OUT_OF_MEMORY;
    headers = hop_headers.get();
  }
  set(CURLOPT_HTTPHEADER, headers);
  const long deadline = hop.left ? static_cast<long>(hop.left->count()) : 0L;
  set(CURLOPT_TIMEOUT_MS, deadline);
  set(CURLOPT_CONNECTTIMEOUT_MS, hop.left ? deadline : kUnlimitedMilliseconds);
  set(CURLOPT_HEADERDATA, &exchange);
  set(CURLOPT_WRITEDATA, &exchange);
  set(CURLOPT_PREREQDATA, &exchange);
  set(CURLOPT_XFERINFODATA, &exchange);
  exchange.handle = h;
  error_buffer[0] = '\0';
  return code;
}

const HeaderLists* HttpClient::Impl::header_lists(std::span<const std::string> extra) {
  if (extra.empty()) return &plain_headers;
  if (!headers_at_origin || !std::ranges::equal(extra, origin_headers)) {
    origin_headers.assign(extra.begin(), extra.end());
    headers_at_origin = HeaderLists::make(extra);
  }
  return headers_at_origin ? &*headers_at_origin : nullptr;
}

std::expected<std::optional<milliseconds>, HttpFailure> HttpClient::Impl::time_left(
    Clock::time_point start, std::optional<milliseconds> limit) const {
  if (timeout && (!limit || *timeout < *limit)) limit = timeout;
  if (!limit) return std::nullopt;
  const milliseconds left = *limit - std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  if (left.count() <= 0) {
    return std::unexpected(sending_failure(curl_library().easy_strerror(CURLE_OPERATION_TIMEDOUT)));
  }
  return left;
}

std::expected<void, HttpFailure> HttpClient::Impl::perform(const Url& target, const Url& original,
                                                           const Hop& hop, Exchange& exchange) {
  if (CURLcode code = prepare_hop(target, original, hop, exchange); code != CURLE_OK) {
    return std::unexpected(sending_failure(error_text(code)));
  }
  if (CURLcode code = curl_library().easy_perform(handle.get()); code != CURLE_OK) {
    if (exchange.resend_stopped) {
      return std::unexpected(sending_failure(
          "the connection was lost before the answer, after the request was sent; it is not sent "
          "again"));
    }
    const auto stage =
        exchange.head_complete ? HttpFailure::Stage::ReadingBody : HttpFailure::Stage::Sending;
    return std::unexpected(HttpFailure{stage, ProxyError(error_text(code))});
  }
  return {};
}

HttpResponse HttpClient::Impl::response(long status, Exchange& exchange) const {
  const char* content_type = nullptr;
  curl_library().easy_getinfo(handle.get(), CURLINFO_CONTENT_TYPE, &content_type);
  exchange.body_utf8.check(exchange.body, true);
  return HttpResponse{static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L)),
                      std::move(exchange.body), content_type ? content_type : "",
                      exchange.body_utf8.valid(), std::move(exchange.reported_value)};
}

std::expected<Url, HttpFailure> HttpClient::Impl::redirect_target(const Url& current,
                                                                  const Exchange& exchange) {
  auto next = parse_url(*exchange.location, &current);
  if (!next) {
    return std::unexpected(
        sending_failure("redirect location is not a valid URL: " + next.error().message()));
  }
  return std::move(*next);
}

Result<Url> HttpClient::Impl::target_of(std::string_view url) {
  if (last_target && url == last_url) return *last_target;
  auto parts = parse_url(url);
  if (!parts) return parts;
  last_url.assign(url);
  last_target = *parts;
  return parts;
}

std::string HttpClient::Impl::error_text(CURLcode code) const {
  if (error_buffer[0] != '\0') return std::string(error_buffer.data());
  return curl_library().easy_strerror(code);
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

std::expected<HttpResponse, HttpFailure> HttpClient::send(const HttpRequest& request) {
  Impl& impl = *impl_;
  const Clock::time_point start = Clock::now();
  auto original = impl.target_of(request.url);
  if (!original) return std::unexpected(HttpFailure{HttpFailure::Stage::Sending, original.error()});
  const HeaderLists* at_origin = impl.header_lists(request.origin_headers);
  if (at_origin == nullptr) return std::unexpected(sending_failure("out of memory"));
  Url target = *original;
  Hop hop;
  hop.method = hop_method(request.method);
  hop.body = request.body;
  bool left_origin = false;
  for (int redirects = 0;; ++redirects) {
    auto left = impl.time_left(start, request.deadline);
    if (!left) return std::unexpected(std::move(left.error()));
    hop.left = *left;
    hop.headers = (left_origin ? &impl.plain_headers : at_origin)->of(hop.method);
    Exchange exchange;
    exchange.size_hint = impl.unsized_body_hint;
    exchange.reported_name = request.reported_header;
    exchange.follow_redirects = request.follow_redirects;
    exchange.progress = request.progress;
    exchange.cancel = request.cancel;
    if (auto done = impl.perform(target, *original, hop, exchange); !done) {
      return std::unexpected(std::move(done.error()));
    }
    long status = 0;
    curl_library().easy_getinfo(impl.handle.get(), CURLINFO_RESPONSE_CODE, &status);
    if (!exchange.is_redirect) {
      if (!exchange.has_content_length) impl.unsized_body_hint = exchange.body.size();
      return impl.response(status, exchange);
    }
    if (redirects == kMaxRedirects) {
      return std::unexpected(sending_failure("too many redirects (more than 10)"));
    }
    auto next = Impl::redirect_target(target, exchange);
    if (!next) return std::unexpected(std::move(next.error()));
    if (redirect_drops_body(status) && has_body(hop.method)) hop.method = HopMethod::Get;
    if (!same_origin(*next, *original)) left_origin = true;
    target = std::move(*next);
  }
}

Result<std::unique_ptr<HttpClient>> build_http_client(std::uint64_t timeout_seconds) {
  const auto creation_failure = [](std::string cause) {
    return fail(ProxyError::wrap("Failed to create HTTP client", ProxyError(std::move(cause))));
  };
  if (auto library = load_curl_library(); !library) {
    return creation_failure(library.error().message());
  }

  auto impl = std::make_unique<HttpClient::Impl>();
  impl->roots = find_trusted_roots();
  impl->handle.reset(curl_library().easy_init());
  if (!impl->handle) return creation_failure("libcurl could not create a transfer handle");
  auto plain_headers = HeaderLists::make({});
  if (!plain_headers) return creation_failure("out of memory");
  impl->plain_headers = std::move(*plain_headers);
  if (CURLcode code = impl->configure(); code != CURLE_OK) {
    return creation_failure(curl_library().easy_strerror(code));
  }
  if (timeout_seconds <= kMaxTimeoutSeconds) {
    impl->timeout = milliseconds(static_cast<std::int64_t>(timeout_seconds) * 1000);
  }
  impl->proxies = system_proxy_settings();
  return std::make_unique<HttpClient>(std::move(impl));
}

}  // namespace tarnwick
