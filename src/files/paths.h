#pragma once

#include <string>
#include <string_view>

namespace novu::files {

// The two path conventions. Windows takes "\" and "/" as separators and
// writes "\", and a path may begin with a drive ("C:") or the "\\server\share"
// of a network path; elsewhere "/" is the only separator.
enum class PathStyle { kPosix, kWindows };
inline constexpr PathStyle kNativePathStyle =
#ifdef _WIN32
    PathStyle::kWindows;
#else
    PathStyle::kPosix;
#endif

// Lexically cleaned form of a path: no doubled separators, no "." steps, ".."
// steps folded into their parent where there is one (never above a root, a
// drive root or a network share), no trailing separator except a root's;
// "." for an empty result. On Windows the separators become "\" and the
// drive ("C:", "C:\") or the leading "\\" of a network path is kept.
std::string CleanPath(std::string_view path, PathStyle style = kNativePathStyle);

// `dir` (already clean) joined with an entry name, in cleaned form.
std::string JoinPath(const std::string& dir, std::string_view name,
                     PathStyle style = kNativePathStyle);

// `path` as seen from `folder`: what follows the folder in a path that
// JoinPath made from the folder's cleaned form; any other path unchanged.
std::string RelativePath(const std::string& path, std::string_view folder,
                         PathStyle style = kNativePathStyle);

// Position of the last separator of `path` ("\" or "/" on Windows), or npos.
std::size_t LastSeparator(std::string_view path, PathStyle style = kNativePathStyle);

// The last element's extension: from its last "." to the end, or empty.
std::string_view Extension(std::string_view path, PathStyle style = kNativePathStyle);

}  // namespace novu::files
