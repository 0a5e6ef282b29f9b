#pragma once
// What the support library needs from the operating system; the POSIX and
// the Windows half each give all of it.

#include <string>

namespace novu::testing {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// Removes `path` and everything below it, ignoring what cannot be removed.
void RemoveTree(const std::string& path);

}  // namespace novu::testing
