#include "http/tls_roots.h"

#include <unordered_set>

#include "built_in_roots.inc"

namespace tarnwick {
namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
constexpr std::string_view kBase64Digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kPemLineLength = 64;

std::string variable(const EnvironmentLookup& lookup, const char* name) {
  return lookup(name).value_or("");
}

std::string base64(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = group << 8 | (k < left ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      text += k <= left ? kBase64Digits[group >> (18 - 6 * k) & 63] : '=';
    }
  }
  return text;
}

// The base64 text of one certificate, white space left out: what identifies it here.
std::string digits_of(std::string_view block) {
  std::string digits;
  for (char c : block) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') digits += c;
  }
  return digits;
}

void append_pem(std::string& pem, std::string_view digits) {
  pem.append(kBegin).push_back('\n');
  for (std::size_t i = 0; i < digits.size(); i += kPemLineLength) {
    pem.append(digits.substr(i, kPemLineLength)).push_back('\n');
  }
  pem.append(kEnd).push_back('\n');
}

}  // namespace

TrustedRoots choose_system_roots(const EnvironmentLookup& lookup, const FileExists& exists,
                                 std::string_view built_in) {
  TrustedRoots roots;
  roots.file = variable(lookup, "SSL_CERT_FILE");
  roots.directory = variable(lookup, "SSL_CERT_DIR");
  for (const char* path : kSystemRootFiles) {
    if (!roots.file.empty()) break;
    if (exists(path)) roots.file = path;
  }
  if (roots.file.empty()) roots.certificates.assign(built_in);
  return roots;
}

std::string add_certificates(std::string_view pem, std::span<const std::string> der) {
  std::string bundle;
  std::unordered_set<std::string> seen;
  for (std::size_t at = pem.find(kBegin); at != std::string_view::npos;
       at = pem.find(kBegin, at)) {
    const std::size_t start = at + kBegin.size();
    const std::size_t end = pem.find(kEnd, start);
    if (end == std::string_view::npos) break;
    std::string digits = digits_of(pem.substr(start, end - start));
    if (seen.insert(digits).second) append_pem(bundle, digits);
    at = end + kEnd.size();
  }
  for (const std::string& certificate : der) {
    std::string digits = base64(certificate);
    if (seen.insert(digits).second) append_pem(bundle, digits);
  }
  return bundle;
}

std::string_view built_in_root_certificates() {
  return {kBuiltInRoots, sizeof kBuiltInRoots - 1};
}

}  // namespace tarnwick
