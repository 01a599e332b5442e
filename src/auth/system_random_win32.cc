#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include <string>

#include "auth/system_random.h"

namespace tarnwick {

Result<void> fill_system_random(std::span<std::uint8_t> out) {
  // BCryptGenRandom takes a ULONG count; the callers ask for a few dozen bytes.
  const NTSTATUS status = ::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status)) {
    return fail(ProxyError("Failed to read random bytes")
                    .with_cause("BCryptGenRandom failed with status " +
                                std::to_string(static_cast<unsigned long>(status))));
  }
  return {};
}

}  // namespace tarnwick
