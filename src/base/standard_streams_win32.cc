#include "base/standard_streams.h"

#include <windows.h>

#include "base/native_handle.h"

namespace tarnwick {

namespace {

// A missing standard handle is held on NUL: standard input readable (it ends at once),
// the outputs opened for reading only so that writes fail, as on a closed stream.
void hold_on_null_device(DWORD which, DWORD access) {
  if (is_open_handle(::GetStdHandle(which))) return;
  HANDLE null_device = ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (is_open_handle(null_device)) (void)::SetStdHandle(which, null_device);
}

}  // namespace

// The streams are read and written with ReadFile and WriteFile on their handles, never
// through the C runtime, so no line-end translation or code-page conversion touches the
// bytes. Writes to a closed pipe fail with an error code; there is no signal to ignore.
void prepare_standard_streams() {
  hold_on_null_device(STD_INPUT_HANDLE, GENERIC_READ);
  hold_on_null_device(STD_OUTPUT_HANDLE, GENERIC_READ);
  hold_on_null_device(STD_ERROR_HANDLE, GENERIC_READ);
}

NativeHandle standard_input() {
  return ::GetStdHandle(STD_INPUT_HANDLE);
}

NativeHandle standard_output() {
  return ::GetStdHandle(STD_OUTPUT_HANDLE);
}

NativeHandle standard_error() {
  return ::GetStdHandle(STD_ERROR_HANDLE);
}

}  // namespace tarnwick
