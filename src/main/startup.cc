#include "main/startup.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/diagnostics.h"
#include "base/fd_io.h"
#include "base/standard_streams.h"
#include "cli/process_arguments.h"
#include "url/url_redaction.h"

namespace tarnwick {

namespace {

constexpr std::string_view kNoTransport =
    "Error: Must specify either -u/--url for HTTP, -c/--command for STDIO, or -p/--pipe for "
    "named pipe transport";

// Appends `text`, with every line after its first indented by `indent`.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
  std::size_t start = 0;
  for (std::size_t feed = text.find('\n'); feed != std::string_view::npos;
       feed = text.find('\n', start)) {
    out.append(text.substr(start, feed + 1 - start));
    out.append(indent);
    start = feed + 1;
  }
  out.append(text.substr(start));
}

// Message bodies of a few megabytes come and go with every request. By default the allocator
// maps each one afresh and gives it back to the kernel when freed, so every page of every
// body faults in again. Below these sizes they stay on the heap for the next request; a
// larger one is still mapped and unmapped on its own (and the request loop trims the heap
// after an outsized answer).
void keep_body_sized_buffers() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

// Prints the help or the option error; gives the exit status.
int finish_command_line(const CommandLineExit& exit, std::string_view command_name) {
  const std::string output = command_line_exit_output(exit, command_name);
  if (!exit.is_help) {
    (void)write_all(standard_error(), output);
    return 1;
  }
  if (auto written = write_all(standard_output(), output); !written) {
    (void)write_all(standard_error(),
                    format_error_report(ProxyError("Failed to write help to stdout")
                                            .with_cause(write_error_text(written.error()))));
    return 1;
  }
  return 0;
}

// "Name: value" for each header option, in the order given.
std::vector<std::string> header_lines(const std::vector<HeaderOption>& headers) {
  std::vector<std::string> lines;
  lines.reserve(headers.size());
  for (const HeaderOption& header : headers) lines.push_back(header.name + ": " + header.value);
  return lines;
}

// The header names as given, joined by ", ": their values are never shown.
std::string header_names(const std::vector<HeaderOption>& headers) {
  std::string names;
  for (const HeaderOption& header : headers) {
    if (!names.empty()) names.append(", ");
    names.append(header.name);
  }
  return names;
}

HttpTransportOptions http_options(const Args& args) {
  return HttpTransportOptions{args.verbose,
                              args.timeout,
                              header_lines(args.headers),
                              has_authorization_header(args.headers),
                              args.auth == AuthMode::Off,
                              args.client_id.value_or("")};
}

// The transport of `mode`; the HTTP one uses `client`.
Result<Upstream> make_upstream(const Args& args, TransportMode mode, PendingHttpClient& client) {
  switch (mode) {
    case TransportMode::Http:
      return Upstream(std::in_place_type<HttpTransport>, client, *args.url, http_options(args));
    case TransportMode::Stdio: {
      auto transport = StdioTransport::spawn(*args.command, args.args, args.verbose);
      if (!transport) return fail(std::move(transport.error()));
      return Upstream(std::move(*transport));
    }
    case TransportMode::NamedPipe:
      return Upstream(std::in_place_type<NamedPipeTransport>, *args.pipe, args.verbose);
  }
  return fail("unknown transport mode");
}

// --auth login or logout against the url: its one line on standard error, or the error
// report; standard input and output are not used. Gives the exit status.
int run_auth_action(const Args& args) {
  PendingHttpClient client(args.timeout);
  HttpTransport transport(client, *args.url, http_options(args));
  const Result<std::string> line =
      args.auth == AuthMode::Login ? transport.sign_in_now() : transport.sign_out();
  if (!line) {
    (void)write_all(standard_error(), format_error_report(line.error()));
    return 1;
  }
  write_diagnostic(*line);
  return 0;
}

Result<ProxyContext> build_context(const Args& args, TransportMode mode) {
  auto client = std::make_unique<PendingHttpClient>(args.timeout);
  auto upstream = make_upstream(args, mode, *client);
  if (!upstream) return fail(std::move(upstream.error()));
  return ProxyContext{args.verbose, std::move(client), std::move(*upstream)};
}

}  // namespace

std::optional<TransportMode> select_transport(const Args& args) {
  if (args.url) return TransportMode::Http;
  if (args.command) return TransportMode::Stdio;
  if (args.pipe) return TransportMode::NamedPipe;
  return std::nullopt;
}

std::vector<std::string> startup_lines(const Args& args, TransportMode mode) {
  std::vector<std::string> lines = {
      "[INFO] Starting tarnwick",
      "[INFO] Transport mode: " + std::string(transport_mode_name(mode)),
  };
  switch (mode) {
    case TransportMode::Http:
      lines.push_back("[INFO] Target MCP server: " + redact_url_password(*args.url));
      break;
    case TransportMode::Stdio:
      lines.push_back("[INFO] Target MCP command: " + *args.command + " " + args.args.value_or(""));
      break;
    case TransportMode::NamedPipe:
      lines.push_back("[INFO] Target MCP named pipe: " + *args.pipe);
      break;
  }
  lines.push_back("[INFO] Timeout: " + std::to_string(args.timeout) + " seconds");
  if (mode == TransportMode::Http && !args.headers.empty()) {
    lines.push_back("[INFO] Extra headers: " + header_names(args.headers));
  }
  return lines;
}

void log_startup(const Args& args, TransportMode mode) {
  for (const std::string& line : startup_lines(args, mode)) write_diagnostic(line);
}

Result<void> run_proxy(const Args& args, TransportMode mode) {
  auto context = build_context(args, mode);
  if (!context) return fail(std::move(context.error()));
  LineReader reader(standard_input());
  return run_request_loop(*context, reader);
}

std::string format_error_report(const ProxyError& error) {
  std::string report = "Error: " + error.message() + "\n";
  const auto& causes = error.causes();
  if (causes.empty()) return report;
  report.append("\nCaused by:\n");
  if (causes.size() == 1) {
    report.append("    ");
    append_indented(report, causes.front(), "    ");
    report.push_back('\n');
    return report;
  }
  for (std::size_t i = 0; i < causes.size(); ++i) {
    const std::string index = std::to_string(i);
    report.append(index.size() < 5 ? 5 - index.size() : 0, ' ').append(index).append(": ");
    append_indented(report, causes[i], "       ");
    report.push_back('\n');
  }
  return report;
}

int run_main(std::span<const char* const> argv) {
  prepare_standard_streams();
  keep_body_sized_buffers();
  auto vector = process_argument_vector(argv);
  if (!vector) {
    (void)write_all(standard_error(), vector.error());
    return 1;
  }
  auto parsed = parse_args(vector->arguments, vector->command_name);
  if (const auto* exit = std::get_if<CommandLineExit>(&parsed)) {
    return finish_command_line(*exit, vector->command_name);
  }
  const Args& args = std::get<Args>(parsed);
  const std::optional<TransportMode> mode = select_transport(args);
  if (!mode) {
    write_diagnostic(kNoTransport);
    return 1;
  }
  if (args.verbose) log_startup(args, *mode);
  // Like the other HTTP options, --auth login and logout mean nothing to the other transports.
  if (*mode == TransportMode::Http &&
      (args.auth == AuthMode::Login || args.auth == AuthMode::Logout)) {
    return run_auth_action(args);
  }
  if (auto outcome = run_proxy(args, *mode); !outcome) {
    (void)write_all(standard_error(), format_error_report(outcome.error()));
    return 1;
  }
  return 0;
}

}  // namespace tarnwick
