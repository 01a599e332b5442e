#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/args.h"
#include "base/proxy_error.h"
#include "bridge/request_loop.h"

namespace tarnwick {

/// The transport the options choose: url, else command, else pipe; nothing when none.
[[nodiscard]] std::optional<TransportMode> select_transport(const Args& args);

/// The verbose start-up lines, each with its tag and without a line feed.
[[nodiscard]] std::vector<std::string> startup_lines(const Args& args, TransportMode mode);

/// Writes `startup_lines` to standard error.
void log_startup(const Args& args, TransportMode mode);

/// Creates the HTTP client (every mode) and the transport of `mode`, then serves standard
/// input until it ends. Fails with the set-up error or the request loop's error.
[[nodiscard]] Result<void> run_proxy(const Args& args, TransportMode mode);

/// The final report of a failed run: "Error: ", the message, then the causes under
/// "Caused by:", one per line (numbered when there are several); ends with a line feed.
[[nodiscard]] std::string format_error_report(const ProxyError& error);

/// The whole program from its argument vector to its exit status.
[[nodiscard]] int run_main(std::span<const char* const> argv);

}  // namespace tarnwick
