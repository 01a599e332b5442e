#pragma once

#include <string_view>

#include "base/proxy_error.h"

namespace tarnwick {

/// Opens `url` in the user's browser and does not wait for it: the program that `BROWSER`
/// names, with the URL as its one argument; else on Windows the URL's default handler
/// (ShellExecuteW); else `xdg-open` when `DISPLAY` or `WAYLAND_DISPLAY` is set. The program
/// gets the null device as its standard streams. false when no browser can be opened here;
/// fails when the program cannot be started.
[[nodiscard]] Result<bool> open_browser(std::string_view url);

}  // namespace tarnwick
