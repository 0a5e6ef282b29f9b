#pragma once
// Rules of the Windows file system that need no system call, kept apart from
// the Windows halves so that they compile, and are tested, on every system.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/folders.h"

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

// What a Windows folder entry with these attributes (FILE_ATTRIBUTE_*) and
// reparse tag is for a scan. Only name-surrogate reparse points (symbolic
// links, junctions, mount points) stand for another entry and count as links
// (kOther); every other reparse point (a deduplicated file, a cloud
// placeholder) is the file or folder it appears to be.
EntryKind WindowsEntryKind(std::uint32_t attributes, std::uint32_t reparseTag);

#ifdef _WIN32
// What the Windows half hands the file functions for the UTF-8 `path`: the
// system's full form of it (GetFullPathNameW resolves a relative path, "/",
// "." and "..") in extended-length form. A path the system cannot resolve
// goes as it is, for the call to fail with the system's own reason.
std::wstring SystemPath(const std::string& path);
#endif

}  // namespace novu::platform
