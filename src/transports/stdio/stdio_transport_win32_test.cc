#include <windows.h>

#include <string>

#include "base/os_error.h"
#include "transports/stdio/stdio_test_child.h"

namespace tarnwick {
namespace {

// The test child (test_child_win32.cc), built beside this test program: a bare name is
// found in our own directory first.
const std::string kChild = "stdio_test_child";

// As the test child writes them.
constexpr std::size_t kStderrSize = 1'000'000;

}  // namespace

TestChild replying_child() {
  return {kChild, " reply "};
}

TestChild exiting_child() {
  return {kChild, "exit"};
}

std::vector<std::string> exited_child_messages() {
  return {os_error_text(ERROR_NO_DATA), os_error_text(ERROR_BROKEN_PIPE),
          "Failed to parse JSON response: "};
}

SpawnFailures::SpawnFailures()
    : cases_{
          {"tarnwick-no-such-program", "program not found"},
          {R"(C:\nonexistent\dir\server.exe)", os_error_text(ERROR_PATH_NOT_FOUND)},
          {"", "program path has no file name"},
      } {}

SpawnFailures::~SpawnFailures() = default;

StderrChild::StderrChild() : child_{kChild, "stderr"} {
  for (int i = 0; text_.size() < kStderrSize; ++i) text_ += std::to_string(i) + '\n';
  text_.resize(kStderrSize);
}

StderrChild::~StderrChild() = default;

StandardErrorTo::StandardErrorTo(NativeHandle handle) : saved_(::GetStdHandle(STD_ERROR_HANDLE)) {
  ::SetStdHandle(STD_ERROR_HANDLE, handle);
}

StandardErrorTo::~StandardErrorTo() {
  ::SetStdHandle(STD_ERROR_HANDLE, saved_);
}

}  // namespace tarnwick
