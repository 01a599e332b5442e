/*
 * Descriptors count up from 0, so the negative kNoHandle is not open.
 */
#include "base/native_handle.h"

#include <unistd.h>

namespace tarnwick {

bool is_open_handle(NativeHandle handle) {
  return handle >= 0;
}

void close_handle(NativeHandle handle) {
  (void)::close(handle);
}

}  // namespace tarnwick
