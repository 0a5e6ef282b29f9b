#pragma once
// Rules of the Windows file system that need no system call, kept apart from
// platform_win.cpp so that they compile, and are tested, on every system.

#include <string>
#include <string_view>

namespace novu::platform {

// The extended-length form of a full path, which the Windows file functions
// take at any length (past MAX_PATH) and without reinterpreting it:
// "C:\a" becomes "\\?\C:\a" and the network path "\\server\share\a" becomes
// "\\?\UNC\server\share\a". A path already in that form, or naming a device
// ("\\.\"), comes back unchanged, and so does anything that is not a full path:
// the prefix stops the system from resolving "." and "..", "/", a relative
// path or a drive's current folder, so the caller resolves those first
// (GetFullPathNameW).
std::wstring ExtendedLengthPath(std::wstring_view fullPath);

#ifdef _WIN32
// What the Windows half hands the file functions for the UTF-8 `path`: the
// system's full form of it (GetFullPathNameW resolves a relative path, "/",
// "." and "..") in extended-length form. A path the system cannot resolve
// goes as it is, for the call to fail with the system's own reason.
std::wstring SystemPath(const std::string& path);
#endif

}  // namespace novu::platform
