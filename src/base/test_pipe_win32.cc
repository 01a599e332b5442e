#include <windows.h>

#include "base/test_pipe.h"

namespace tarnwick {

TestPipe make_test_pipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  // 64 KiB, as much as a Linux pipe holds.
  if (!::CreatePipe(&read, &write, nullptr, 64 * 1024)) return {};
  return {read, write};
}

}  // namespace tarnwick
