#include "http/tls_roots.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace tarnwick {
namespace {

constexpr std::string_view kBuiltIn = "built-in roots";

TEST(ChooseSystemRootsTest, TheNamedFileElseTheFirstBundleThatExistsElseTheBuiltInSet) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::set<std::string> existing;
    const char* file;
    const char* directory;
    bool built_in;
  };
  const Case cases[] = {
      {{}, {"/etc/ssl/certs/ca-certificates.crt"}, "/etc/ssl/certs/ca-certificates.crt", "", false},
      {{}, {"/etc/ssl/cert.pem", "/etc/pki/tls/certs/ca-bundle.crt"},
       "/etc/pki/tls/certs/ca-bundle.crt", "", false},
      {{}, {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "/etc/ssl/ca-bundle.pem"},
       "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "", false},
      {{}, {"/etc/ssl/ca-bundle.pem", "/etc/pki/tls/cacert.pem"}, "/etc/ssl/ca-bundle.pem", "",
       false},
      {{}, {"/etc/pki/tls/cacert.pem", "/etc/ssl/cert.pem"}, "/etc/pki/tls/cacert.pem", "", false},
      {{}, {"/etc/ssl/cert.pem"}, "/etc/ssl/cert.pem", "", false},
      {{}, {"/etc/ssl/certs/other.pem"}, "", "", true},
      {{}, {}, "", "", true},
      // The named file is used whether or not it exists: never a silent fallback.
      {{{"SSL_CERT_FILE", "/mine.pem"}}, {"/etc/ssl/certs/ca-certificates.crt"}, "/mine.pem", "",
       false},
      {{{"SSL_CERT_FILE", "/missing.pem"}}, {}, "/missing.pem", "", false},
      {{{"SSL_CERT_FILE", ""}}, {"/etc/ssl/cert.pem"}, "/etc/ssl/cert.pem", "", false},
      {{{"SSL_CERT_DIR", "/a:/b"}}, {"/etc/ssl/cert.pem"}, "/etc/ssl/cert.pem", "/a:/b", false},
      {{{"SSL_CERT_DIR", "/dir"}}, {}, "", "/dir", true},
      {{{"SSL_CERT_FILE", "/f.pem"}, {"SSL_CERT_DIR", "/dir"}}, {}, "/f.pem", "/dir", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " " << c.directory);
    const EnvironmentLookup lookup = [&](const char* name) -> std::optional<std::string> {
      const auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    const FileExists exists = [&](const char* path) { return c.existing.contains(path); };
    const TrustedRoots roots = choose_system_roots(lookup, exists, kBuiltIn);
    EXPECT_EQ(c.file, roots.file);
    EXPECT_EQ(c.directory, roots.directory);
    EXPECT_EQ(c.built_in ? kBuiltIn : "", roots.certificates);
  }
}

std::string pem(std::string_view digits) {
  return "-----BEGIN CERTIFICATE-----\n" + std::string(digits) + "\n-----END CERTIFICATE-----\n";
}

TEST(AddCertificatesTest, WritesEachCertificateOnceAsPem) {
  struct Case {
    const char* name;
    std::string pem;
    std::vector<std::string> der;
    std::string bundle;
  };
  const std::string long_der(48, '\xff');
  const Case cases[] = {
      {"base64 of each length", "", {"f", "fo", "foo"}, pem("Zg==") + pem("Zm8=") + pem("Zm9v")},
      {"lines of 64", "", {long_der}, pem(std::string(64, '/'))},
      {"long lines split", "", {std::string(51, '\0')},
       pem(std::string(64, 'A') + "\n" + std::string(4, 'A'))},
      {"a DER root already in the PEM text", pem("Zm9v"), {"foo", "fo"}, pem("Zm9v") + pem("Zm8=")},
      {"the same DER root twice", "", {"foo", "foo"}, pem("Zm9v")},
      {"PEM text with CR LF and a repeat",
       "-----BEGIN CERTIFICATE-----\r\nZm9v\r\n-----END CERTIFICATE-----\r\n" + pem("Zm9v"), {},
       pem("Zm9v")},
      {"an unfinished block is left out", pem("Zg==") + "-----BEGIN CERTIFICATE-----\nZm9v\n", {},
       pem("Zg==")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.bundle, add_certificates(c.pem, c.der));
  }
}

TEST(BuiltInRootsTest, ArePemCertificates) {
  const std::string_view roots = built_in_root_certificates();
  EXPECT_TRUE(roots.starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_TRUE(roots.ends_with("-----END CERTIFICATE-----\n"));
  // Written again without repeats, the set is unchanged: it holds each root once.
  EXPECT_EQ(roots, add_certificates(roots, {}));
}

}  // namespace
}  // namespace tarnwick
