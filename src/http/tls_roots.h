#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "http/proxy_settings.h"

namespace tarnwick {

/// The roots an HTTPS server's certificate (or an HTTPS proxy's) must chain to, found once
/// per run when the client is created. Any of the three may be empty.
struct TrustedRoots {
  std::string file;          // a PEM bundle
  std::string directory;     // OpenSSL's hashed certificate directories (SSL_CERT_DIR)
  std::string certificates;  // PEM text
};

/// The bundles that Linux distributions keep, in the order they are looked for: Debian,
/// Ubuntu, Arch and Gentoo; Fedora and RHEL; RHEL 7 and later, CentOS; openSUSE; older
/// RHEL; Alpine.
inline constexpr const char* kSystemRootFiles[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/tls/cacert.pem",
    "/etc/ssl/cert.pem",
};

/// Whether a file exists at `path`.
using FileExists = std::function<bool(const char* path)>;

/// The roots on Linux: the file SSL_CERT_FILE names when set, else the first of
/// kSystemRootFiles that exists, and the directories of SSL_CERT_DIR when set; only when no
/// file is found, the built-in set `built_in`. An empty variable counts as not set.
[[nodiscard]] TrustedRoots choose_system_roots(const EnvironmentLookup& lookup,
                                               const FileExists& exists,
                                               std::string_view built_in);

/// PEM text of the certificates of `pem` followed by each of the DER certificates `der` that
/// is not already among them.
[[nodiscard]] std::string add_certificates(std::string_view pem, std::span<const std::string> der);

/// The Mozilla root certificates of Debian's ca-certificates as PEM text, built into the
/// program.
[[nodiscard]] std::string_view built_in_root_certificates();

/// The roots of this run: on Linux choose_system_roots over the process environment and
/// the file system; on Windows the built-in set and the certificates of the current user's
/// and the local machine's Trusted Root Certification Authorities stores.
[[nodiscard]] TrustedRoots find_trusted_roots();

}  // namespace tarnwick
