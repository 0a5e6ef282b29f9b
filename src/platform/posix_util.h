#pragma once
// Helpers the POSIX halves share; not for use above the platform layer.

#ifndef _WIN32

#include <string>
#include <string_view>

#include "common/error.h"

namespace novu::platform {

// "<op> <path>: <system text>", coded as not found or as unreadable.
Error OpError(std::string_view op, const std::string& path, int err);

}  // namespace novu::platform

#endif  // !_WIN32
