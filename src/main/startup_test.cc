#include "main/startup.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

Args make_args(std::optional<std::string> url, std::optional<std::string> command,
               std::optional<std::string> args_text, std::optional<std::string> pipe) {
  Args args;
  args.url = std::move(url);
  args.command = std::move(command);
  args.args = std::move(args_text);
  args.pipe = std::move(pipe);
  return args;
}

TEST(SelectTransportTest, FirstPresentTargetDecides) {
  struct Case {
    Args args;
    std::optional<TransportMode> mode;
  };
  const Case cases[] = {
      {make_args("u", "c", {}, "p"), TransportMode::Http},
      {make_args({}, "c", {}, "p"), TransportMode::Stdio},
      {make_args({}, "", {}, {}), TransportMode::Stdio},
      {make_args({}, {}, {}, "p"), TransportMode::NamedPipe},
      {make_args("", {}, {}, {}), TransportMode::Http},
      {make_args({}, {}, "x", {}), std::nullopt},
      {Args{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.mode.has_value()));
    EXPECT_EQ(select_transport(c.args), c.mode);
  }
}

TEST(StartupLinesTest, LinesPerMode) {
  struct Case {
    Args args;
    TransportMode mode;
    std::vector<std::string> lines;
  };
  Args timed = make_args({}, "node", {}, {});
  timed.timeout = 5;
  Args with_headers = make_args("http://127.0.0.1:9/mcp", {}, {}, {});
  with_headers.headers = {{"X-Api-Key", "k-123"}, {"authorization", "Bearer t-456"}};
  Args piped_with_headers = make_args({}, {}, {}, "p");
  piped_with_headers.headers = with_headers.headers;
  const Case cases[] = {
      {make_args({}, {}, {}, "mypipe"),
       TransportMode::NamedPipe,
       {"[INFO] Starting tarnwick", "[INFO] Transport mode: NamedPipe",
        "[INFO] Target MCP named pipe: mypipe", "[INFO] Timeout: 30 seconds"}},
      {make_args({}, "node", {}, {}),
       TransportMode::Stdio,
       {"[INFO] Starting tarnwick", "[INFO] Transport mode: Stdio",
        "[INFO] Target MCP command: node ", "[INFO] Timeout: 30 seconds"}},
      {make_args({}, "node", "server.js  --stdio", {}),
       TransportMode::Stdio,
       {"[INFO] Starting tarnwick", "[INFO] Transport mode: Stdio",
        "[INFO] Target MCP command: node server.js  --stdio", "[INFO] Timeout: 30 seconds"}},
      {timed,
       TransportMode::Stdio,
       {"[INFO] Starting tarnwick", "[INFO] Transport mode: Stdio",
        "[INFO] Target MCP command: node ", "[INFO] Timeout: 5 seconds"}},
      {make_args("http://me:pw@127.0.0.1:9/mcp", "node", {}, {}),
       TransportMode::Http,
       {"[INFO] Starting tarnwick", "[INFO] Transport mode: Http",
        "[INFO] Target MCP server: http://me:***@127.0.0.1:9/mcp", "[INFO] Timeout: 30 seconds"}},
      // Header names as given, never their values; other transports send none.
      {with_headers,
       TransportMode::Http,
       {"[INFO] Starting tarnwick", "[INFO] Transport mode: Http",
        "[INFO] Target MCP server: http://127.0.0.1:9/mcp", "[INFO] Timeout: 30 seconds",
        "[INFO] Extra headers: X-Api-Key, authorization"}},
      {piped_with_headers,
       TransportMode::NamedPipe,
       {"[INFO] Starting tarnwick", "[INFO] Transport mode: NamedPipe",
        "[INFO] Target MCP named pipe: p", "[INFO] Timeout: 30 seconds"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[2]);
    EXPECT_EQ(startup_lines(c.args, c.mode), c.lines);
  }
}

TEST(ErrorReportTest, Layout) {
  struct Case {
    ProxyError error;
    std::string report;
  };
  ProxyError many("outer");
  for (int i = 0; i < 11; ++i) many = std::move(many).with_cause("c" + std::to_string(i));
  const Case cases[] = {
      {ProxyError("Failed to create HTTP client"), "Error: Failed to create HTTP client\n"},
      {ProxyError("Failed to read line from stdin")
           .with_cause("stream did not contain valid UTF-8"),
       "Error: Failed to read line from stdin\n\nCaused by:\n    stream did not contain valid "
       "UTF-8\n"},
      {ProxyError("a").with_cause("line one\nline two\n\nline four"),
       "Error: a\n\nCaused by:\n    line one\n    line two\n    \n    line four\n"},
      {ProxyError::wrap("top", ProxyError("middle").with_cause("No such file\nor directory")),
       "Error: top\n\nCaused by:\n    0: middle\n    1: No such file\n       or directory\n"},
      {many,
       "Error: outer\n\nCaused by:\n    0: c0\n    1: c1\n    2: c2\n    3: c3\n    4: c4\n"
       "    5: c5\n    6: c6\n    7: c7\n    8: c8\n    9: c9\n   10: c10\n"},
      {ProxyError("two\nlines"), "Error: two\nlines\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    EXPECT_EQ(format_error_report(c.error), c.report);
  }
}

}  // namespace
}  // namespace tarnwick
