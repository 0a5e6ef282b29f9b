#pragma once

#include <string>

#include "common/error.h"

namespace novu::platform {

// The user's roaming application-data folder without a trailing separator:
// CSIDL_APPDATA on Windows, $XDG_CONFIG_HOME or ~/.config elsewhere. Empty
// when it cannot be determined.
std::string AppDataDir();

// Opens `path` with the program the desktop associates with its type
// (rundll32 url.dll,FileProtocolHandler on Windows, xdg-open elsewhere),
// started detached with an argument list, never through a shell.
Error OpenWithAssociatedProgram(const std::string& path);

inline constexpr char kPathSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

}  // namespace novu::platform
