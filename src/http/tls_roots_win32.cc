#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "http/tls_roots.h"

namespace tarnwick {
namespace {

// The DER certificates of one Trusted Root Certification Authorities store; none when it
// cannot be opened.
void read_root_store(DWORD location, std::vector<std::string>& certificates) {
  HCERTSTORE store =
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                      location | CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG, L"ROOT");
  if (store == nullptr) return;
  for (PCCERT_CONTEXT certificate = ::CertEnumCertificatesInStore(store, nullptr);
       certificate != nullptr; certificate = ::CertEnumCertificatesInStore(store, certificate)) {
    if ((certificate->dwCertEncodingType & X509_ASN_ENCODING) == 0) continue;
    certificates.emplace_back(reinterpret_cast<const char*>(certificate->pbCertEncoded),
                              certificate->cbCertEncoded);
  }
  ::CertCloseStore(store, 0);
}

}  // namespace

TrustedRoots find_trusted_roots() {
  std::vector<std::string> stores;
  read_root_store(CERT_SYSTEM_STORE_CURRENT_USER, stores);
  read_root_store(CERT_SYSTEM_STORE_LOCAL_MACHINE, stores);
  TrustedRoots roots;
  roots.certificates = add_certificates(built_in_root_certificates(), stores);
  return roots;
}

}  // namespace tarnwick
