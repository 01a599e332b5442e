/*
 * Checks full_pipe_path on a table of names, and that socket_path_of takes the added prefix off
 * again.
 */
#include "transports/pipe/pipe_transport.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tarnwick {
namespace {

TEST(FullPipePath, AddsThePrefixUnlessTheNameBeginsWithItExactly) {
  struct Case {
    const char* pipe;
    const char* expected;
  };
  // The match is case-sensitive and needs the final backslash, so `\\.\PIPE\mcp-server` and
  // `\\.\pipe` both get a second prefix.
  const Case cases[] = {
      {"mcp-server", R"(\\.\pipe\mcp-server)"},
      {R"(\\.\pipe\mcp-server)", R"(\\.\pipe\mcp-server)"},
      {R"(\\.\pipe\)", R"(\\.\pipe\)"},
      {R"(\\.\PIPE\mcp-server)", R"(\\.\pipe\\\.\PIPE\mcp-server)"},
      {R"(\\host\pipe\mcp)", R"(\\.\pipe\\\host\pipe\mcp)"},
      {"/tmp/mcp.sock", R"(\\.\pipe\/tmp/mcp.sock)"},
      {R"(\\.\pipe)", R"(\\.\pipe\\\.\pipe)"},
      {"", R"(\\.\pipe\)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pipe);
    EXPECT_EQ(c.expected, full_pipe_path(c.pipe));
    // A prefix the input already had is stripped too, so it is put back before comparing.
    EXPECT_EQ(c.pipe,
              std::string(socket_path_of(full_pipe_path(c.pipe)))
                  .insert(0, std::string_view(c.pipe).starts_with(kPipePrefix) ? kPipePrefix : ""));
  }
}

}  // namespace
}  // namespace tarnwick
