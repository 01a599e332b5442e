/*
 * Ties a secret to the current Windows user: protecting encrypts it with DPAPI and writes the blob
 * as base64, and unprotecting undoes both steps in reverse order. Results are copied into strings
 * before the system's buffer is released.
 */
#include <windows.h>
// after windows.h
#include <dpapi.h>

#include <cstdint>
#include <span>

#include "base/base64.h"
#include "auth/secret_protection.h"
#include "base/os_error.h"

namespace tarnwick {
namespace {

// DPAPI allocates its output buffer, and the caller must release it with LocalFree.
struct LocalBlob {
  DATA_BLOB blob{};
  ~LocalBlob() {
    if (blob.pbData != nullptr) ::LocalFree(blob.pbData);
  }
};

// Points into the view without copying, so the bytes must outlive the blob. The cast is needed
// because DATA_BLOB has no const pointer.
DATA_BLOB blob_of(std::string_view bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

std::unexpected<ProxyError> failure(std::string message) {
  return fail(
      ProxyError(std::move(message)).with_cause(os_error_text(static_cast<int>(::GetLastError()))));
}

}  // namespace

Result<std::string> protect_secret(std::string_view secret) {
  DATA_BLOB in = blob_of(secret);
  LocalBlob out;
  // With UI forbidden the call fails instead of showing a prompt.
  if (!::CryptProtectData(&in, L"tarnwick", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob)) {
    return failure("Failed to protect a secret");
  }
  return base64_encode(std::span<const std::uint8_t>(out.blob.pbData, out.blob.cbData));
}

Result<std::string> unprotect_secret(std::string_view text) {
  const auto bytes = base64_decode(text);
  if (!bytes) return fail("Failed to read a protected secret");
  DATA_BLOB in = blob_of(*bytes);
  LocalBlob out;
  if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.blob)) {
    return failure("Failed to read a protected secret");
  }
  return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

}  // namespace tarnwick
