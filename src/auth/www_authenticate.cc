#include "auth/www_authenticate.h"

#include <string>

#include "base/ascii.h"

namespace tarnwick {
namespace {

bool is_token68_char(char c) {
  return is_ascii_alpha(static_cast<unsigned char>(c)) ||
         is_ascii_digit(static_cast<unsigned char>(c)) ||
         std::string_view("-._~+/").find(c) != std::string_view::npos;
}

bool is_qdtext(unsigned char c) {
  return c == '\t' || c == ' ' || c == 0x21 || (c >= 0x23 && c <= 0x5B) ||
         (c >= 0x5D && c <= 0x7E) || c >= 0x80;
}

bool is_quoted_pair_char(unsigned char c) {
  return c == '\t' || (c >= 0x20 && c != 0x7F);
}

// Recursive descent over the field value; each production moves `pos_` past what it reads.
class ChallengeParser {
 public:
  explicit ChallengeParser(std::string_view text) : text_(text) {}

  Result<std::vector<AuthChallenge>> list() {
    std::vector<AuthChallenge> challenges;
    while (true) {
      skip_list_separators();
      if (at_end()) break;
      // A parameter after a comma belongs to the challenge before it ("Bearer , a=b").
      if (at_param() && !challenges.empty() && !challenges.back().token68) {
        if (auto params = this->params(challenges.back()); !params) return fail(params.error());
        continue;
      }
      auto challenge = this->challenge();
      if (!challenge) return fail(challenge.error());
      challenges.push_back(std::move(*challenge));
    }
    if (challenges.empty()) return error("expected a challenge");
    return challenges;
  }

 private:
  [[nodiscard]] bool at_end() const { return pos_ >= text_.size(); }
  [[nodiscard]] char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  [[nodiscard]] std::unexpected<ProxyError> error(std::string_view what) const {
    return fail(std::string(what) + " at offset " + std::to_string(pos_));
  }

  void skip_spaces() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++pos_;
  }
  // Empty list elements are allowed (RFC 9110 section 5.6.1.2).
  void skip_list_separators() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == ',')) ++pos_;
  }

  std::string token() {
    const std::size_t start = pos_;
    while (!at_end() && is_http_token_char(peek())) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  // Whether the text at `pos_` is `token BWS "="` (a parameter, not the next challenge).
  [[nodiscard]] bool at_param() const {
    std::size_t p = pos_;
    while (p < text_.size() && is_http_token_char(text_[p])) ++p;
    if (p == pos_) return false;
    while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
    return p < text_.size() && text_[p] == '=';
  }

  // Whether the text at `pos_` is a whole token68: its characters, "="s, then a comma or the
  // end ("abc=" is one, "a=b" a parameter).
  [[nodiscard]] bool at_token68() const {
    std::size_t p = pos_;
    while (p < text_.size() && is_token68_char(text_[p])) ++p;
    if (p == pos_) return false;
    while (p < text_.size() && text_[p] == '=') ++p;
    while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
    return p == text_.size() || text_[p] == ',';
  }

  Result<AuthChallenge> challenge() {
    AuthChallenge challenge;
    challenge.scheme = ascii_lowercase(token());
    if (challenge.scheme.empty()) return error("expected an authentication scheme");
    if (at_end() || peek() == ',') return challenge;
    if (peek() != ' ' && peek() != '\t') return error("expected a space after the scheme");
    skip_spaces();
    if (at_end() || peek() == ',') return challenge;
    if (at_token68() || !at_param()) {
      auto token68 = this->token68();
      if (!token68) return fail(token68.error());
      challenge.token68 = std::move(*token68);
      return challenge;
    }
    auto params = this->params(challenge);
    if (!params) return fail(params.error());
    return challenge;
  }

  Result<std::string> token68() {
    const std::size_t start = pos_;
    while (!at_end() && is_token68_char(peek())) ++pos_;
    if (pos_ == start) return error("expected a token68 or a parameter");
    while (!at_end() && peek() == '=') ++pos_;
    std::string value(text_.substr(start, pos_ - start));
    skip_spaces();
    if (!at_end() && peek() != ',') return error("expected a comma after the token68");
    return value;
  }

  // The parameters of one challenge, up to the start of the next challenge or the end.
  Result<void> params(AuthChallenge& challenge) {
    while (true) {
      auto param = this->param();
      if (!param) return fail(param.error());
      if (challenge.param(param->first) != nullptr) return error("parameter given twice");
      challenge.params.push_back(std::move(*param));
      skip_spaces();
      if (at_end()) return {};
      if (peek() != ',') return error("expected a comma");
      const std::size_t comma = pos_;
      skip_list_separators();
      if (at_end()) return {};
      if (!at_param()) {
        pos_ = comma;
        return {};
      }
    }
  }

  Result<std::pair<std::string, std::string>> param() {
    std::string name = ascii_lowercase(token());
    skip_spaces();
    ++pos_;  // the "=" that at_param() found
    skip_spaces();
    if (peek() == '"') {
      auto value = quoted_string();
      if (!value) return fail(value.error());
      return std::pair(std::move(name), std::move(*value));
    }
    std::string value = token();
    if (value.empty()) return error("expected a token or a quoted string");
    return std::pair(std::move(name), std::move(value));
  }

  Result<std::string> quoted_string() {
    ++pos_;
    std::string value;
    while (!at_end()) {
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return value;
      }
      if (c == '\\') {
        if (pos_ + 1 >= text_.size() || !is_quoted_pair_char(static_cast<unsigned char>(peek(1))))
          return error("invalid quoted pair");
        value.push_back(peek(1));
        pos_ += 2;
        continue;
      }
      if (!is_qdtext(c)) return error("invalid character in a quoted string");
      value.push_back(static_cast<char>(c));
      ++pos_;
    }
    return error("unterminated quoted string");
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

const std::string* AuthChallenge::param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

Result<std::vector<AuthChallenge>> parse_www_authenticate(std::string_view value) {
  return ChallengeParser(value).list();
}

std::optional<BearerChallenge> find_bearer_challenge(std::span<const std::string> field_values) {
  for (const std::string& value : field_values) {
    auto challenges = parse_www_authenticate(value);
    if (!challenges) continue;
    for (const AuthChallenge& challenge : *challenges) {
      if (challenge.scheme != "bearer") continue;
      BearerChallenge bearer;
      const auto copy = [&](std::string_view name, std::optional<std::string>& out) {
        if (const std::string* v = challenge.param(name)) out = *v;
      };
      copy("resource_metadata", bearer.resource_metadata);
      copy("scope", bearer.scope);
      copy("error", bearer.error);
      return bearer;
    }
  }
  return std::nullopt;
}

}  // namespace tarnwick
