/*
 * Tests two values because CreateFile reports failure as INVALID_HANDLE_VALUE, while kNoHandle is
 * null.
 */
#include "base/native_handle.h"

#include <windows.h>

namespace tarnwick {

bool is_open_handle(NativeHandle handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

void close_handle(NativeHandle handle) {
  (void)::CloseHandle(handle);
}

}  // namespace tarnwick
