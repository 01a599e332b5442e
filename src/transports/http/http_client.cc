/*
 * Keeps Impl's definition and the defaulted destructor together, since destroying the unique_ptr
 * member needs the complete type.
 */
#include "transports/http/http_client.h"

namespace tarnwick {

struct HttpClient::Impl {};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

Result<std::unique_ptr<HttpClient>> build_http_client(std::uint64_t) {
  return std::make_unique<HttpClient>(std::make_unique<HttpClient::Impl>());
}

}  // namespace tarnwick
