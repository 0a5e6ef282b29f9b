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

// `path` as the stand-in service reads it. On Windows the tests run under
// Wine and the service is a Linux program, which knows nothing of drives.
std::string ServicePath(const std::string& path);

// Removes `path` and everything below it, ignoring what cannot be removed.
void RemoveTree(const std::string& path);

}  // namespace novu::testing
