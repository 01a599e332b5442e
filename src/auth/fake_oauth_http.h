/*
 * Stands in for the HTTP layer with a table filled before the call under test. The three request
 * methods all go through take, which logs the request and then picks a failure, a stored answer or
 * a 404.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "auth/oauth_http.h"

namespace tarnwick {

/// Answers the sign-in's requests from a table, by method and URL, and records each request
/// (unit tests only). A URL with no answer gets 404.
class FakeOAuthHttp final : public OAuthHttp {
 public:
  struct Request {
    std::string method;
    std::string url;
    std::string body;
    bool operator==(const Request&) const = default;
  };

  // `method` must be spelled as take receives it: "GET", "POST form" or "POST json". A second
  // answer for the same pair replaces the first.
  void answer(std::string method, std::string url, std::uint16_t status, std::string body) {
    answers_[{std::move(method), std::move(url)}] = OAuthHttpResponse{status, std::move(body)};
  }
  // Matches the URL under any method and wins over a stored answer.
  void unreachable(std::string url) { unreachable_.push_back(std::move(url)); }

  Result<OAuthHttpResponse> get(std::string_view url) override { return take("GET", url, ""); }
  Result<OAuthHttpResponse> post_form(std::string_view url, std::string_view body) override {
    return take("POST form", url, body);
  }
  Result<OAuthHttpResponse> post_json(std::string_view url, std::string_view body) override {
    return take("POST json", url, body);
  }

  std::vector<Request> requests;

 private:
  Result<OAuthHttpResponse> take(std::string method, std::string_view url, std::string_view body) {
    // Logged before the look-up, so failed and unanswered requests show up too.
    requests.push_back({method, std::string(url), std::string(body)});
    for (const std::string& u : unreachable_) {
      if (u == url) return fail("Failed to connect");
    }
    const auto found = answers_.find({method, std::string(url)});
    if (found == answers_.end()) return OAuthHttpResponse{404, "not found"};
    return found->second;
  }

  std::map<std::pair<std::string, std::string>, OAuthHttpResponse> answers_;
  std::vector<std::string> unreachable_;
};

}  // namespace tarnwick
