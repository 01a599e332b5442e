#pragma once

// The children of the STDIO transport's tests and what they are seen to do: POSIX programs
// (sed, true, sh), or the test child built beside the Windows tests (test_child_win32.cc), as
// stdio_transport_posix_test.cc and stdio_transport_win32_test.cc define them.

#include <optional>
#include <string>
#include <vector>

#include "base/native_handle.h"

namespace tarnwick {

/// A program and its arguments, as StdioTransport::spawn takes them.
struct TestChild {
  std::string command;
  std::optional<std::string> args;
};

/// A child that answers each request line with a notification line, then
/// {"id":1,"result":REQUEST}, and notifications/initialized with nothing. Its arguments have
/// white space around and between them.
[[nodiscard]] TestChild replying_child();

/// A child that exits at once.
[[nodiscard]] TestChild exiting_child();

/// What a request to a child that has exited fails with: the write meets the closed pipe, or
/// the reply is the empty end of the stream.
[[nodiscard]] std::vector<std::string> exited_child_messages();

/// Commands that cannot start, with the cause each fails with; the files they name live as
/// long as this.
class SpawnFailures {
 public:
  struct Case {
    std::string command;
    std::string cause;
  };
  SpawnFailures();
  ~SpawnFailures();
  SpawnFailures(const SpawnFailures&) = delete;
  SpawnFailures& operator=(const SpawnFailures&) = delete;

  [[nodiscard]] const std::vector<Case>& cases() const { return cases_; }

 private:
  std::vector<std::string> files_;
  std::vector<Case> cases_;
};

/// A child that writes text() to its standard error, then answers as replying_child; the
/// files it needs live as long as this.
class StderrChild {
 public:
  StderrChild();
  ~StderrChild();
  StderrChild(const StderrChild&) = delete;
  StderrChild& operator=(const StderrChild&) = delete;

  [[nodiscard]] const TestChild& child() const { return child_; }
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  std::vector<std::string> files_;
  TestChild child_;
  std::string text_;
};

/// This process's standard error, which children inherit, goes to `handle` for as long as
/// this lives.
class StandardErrorTo {
 public:
  explicit StandardErrorTo(NativeHandle handle);
  ~StandardErrorTo();
  StandardErrorTo(const StandardErrorTo&) = delete;
  StandardErrorTo& operator=(const StandardErrorTo&) = delete;

 private:
  NativeHandle saved_;
};

}  // namespace tarnwick
