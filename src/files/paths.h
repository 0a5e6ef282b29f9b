#pragma once

#include <string>
#include <string_view>

namespace novu::files {

// Lexically cleaned form of a path: no doubled separators, no "." steps, ".."
// steps folded into their parent where there is one, no trailing separator;
// "." for an empty result.
std::string CleanPath(std::string_view path);

// `dir` (already clean) joined with an entry name, in cleaned form.
std::string JoinPath(const std::string& dir, std::string_view name);

// The last element's extension: from its last "." to the end, or empty.
std::string_view Extension(std::string_view path);

}  // namespace novu::files
