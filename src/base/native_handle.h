#pragma once

namespace tarnwick {

// The operating system's handle of an open file, pipe or socket: a file descriptor on
// POSIX systems, a HANDLE on Windows. Only the type differs; the code that reads, writes
// and closes it lives in the *_posix.cc and *_win32.cc files.
#if defined(_WIN32)
using NativeHandle = void*;
inline constexpr NativeHandle kNoHandle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle kNoHandle = -1;
#endif

/// Whether `handle` names an open object (not kNoHandle, nor Windows' INVALID_HANDLE_VALUE).
[[nodiscard]] bool is_open_handle(NativeHandle handle);

/// Closes `handle`; errors are ignored.
void close_handle(NativeHandle handle);

}  // namespace tarnwick
