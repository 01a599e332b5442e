#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/proxy_error.h"

namespace tarnwick {

/// The cause of a failed start when a batch file argument cannot pass cmd.exe safely.
inline constexpr std::string_view kInvalidBatchArguments = "batch file arguments are invalid";

/// Appends `arg` to `line` in the form that CommandLineToArgvW (and the C runtime) split
/// back into exactly `arg`: unchanged when it is not empty and holds no space, control
/// character or double quote, else in double quotes with backslashes doubled where they
/// precede a quote.
void append_windows_argument(std::string& line, std::string_view arg);

/// The command line for CreateProcessW: `program` in double quotes, then each argument as
/// append_windows_argument writes it, separated by single spaces.
[[nodiscard]] std::string windows_command_line(std::string_view program,
                                               const std::vector<std::string>& args);

/// Whether `path` names a batch file: it ends in ".bat" or ".cmd", in any letter case.
[[nodiscard]] bool is_batch_file(std::string_view path);

/// The command line that runs `batch_path` with `args` through cmd.exe:
/// cmd.exe /e:ON /v:OFF /d /c ""{batch_path}" {args}". cmd.exe reads the text between the
/// outer quotes as a command, so every argument must reach the batch file as plain text:
/// one that holds a character the interpreter treats specially is put in double quotes
/// (as append_windows_argument would, so a program the batch file hands %* to sees it
/// unchanged). A path or an argument holding a percent sign (variable expansion happens
/// even inside quotes), a double quote (it would end the quoting) or a control character
/// (a line break ends the command) cannot be passed safely and fails with
/// kInvalidBatchArguments.
[[nodiscard]] Result<std::string> batch_command_line(std::string_view batch_path,
                                                     const std::vector<std::string>& args);

}  // namespace tarnwick
