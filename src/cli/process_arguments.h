#pragma once

#include <expected>
#include <span>
#include <string>

#include "cli/args.h"

namespace tarnwick {

/// The argument vector of this process, checked as read_argument_vector does. On POSIX
/// systems it is `argv`. On Windows `argv` is not used: the process command line is split
/// by CommandLineToArgvW's rules and each element converted from UTF-16 (an unpaired
/// surrogate is invalid Unicode), and the program name's path separates at '\' and '/'.
[[nodiscard]] std::expected<ArgumentVector, std::string> process_argument_vector(
    std::span<const char* const> argv);

}  // namespace tarnwick
