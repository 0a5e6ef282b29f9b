#include "files/paths.h"

#include <vector>

namespace novu::files {

namespace {

bool IsSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::kWindows && c == '\\');
}

char SeparatorOf(PathStyle style) { return style == PathStyle::kWindows ? '\\' : '/'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the part of a Windows path that ".." never climbs out of: a
// drive ("C:") or a network share ("\\server\share"); 0 when there is none.
std::size_t VolumeLength(std::string_view path) {
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') return 2;
  if (path.size() >= 3 && IsSeparator(path[0], PathStyle::kWindows) &&
      IsSeparator(path[1], PathStyle::kWindows) && !IsSeparator(path[2], PathStyle::kWindows)) {
    // "\\server\share": two names after the leading pair; without a share
    // name, the server alone.
    std::size_t server = 2;
    while (server < path.size() && !IsSeparator(path[server], PathStyle::kWindows)) ++server;
    std::size_t share = server + 1;
    while (share < path.size() && !IsSeparator(path[share], PathStyle::kWindows)) ++share;
    return share > server + 1 && share <= path.size() ? share : server;
  }
  return 0;
}

}  // namespace

std::string CleanPath(std::string_view path, PathStyle style) {
  const char sep = SeparatorOf(style);
  std::string volume;
  if (style == PathStyle::kWindows) {
    const std::size_t n = VolumeLength(path);
    volume.assign(path.substr(0, n));
    for (char& c : volume)
      if (c == '/') c = '\\';
    path.remove_prefix(n);
  }
  // A network share is a root of its own: what follows it is never relative.
  const bool rooted = (!path.empty() && IsSeparator(path.front(), style)) || (volume.size() > 2);
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = i;
    while (j < path.size() && !IsSeparator(path[j], style)) ++j;
    const std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = volume;
  if (parts.empty()) {
    if (volume.size() > 2) return out;  // "\\server\share"
    return rooted ? out + sep : out + '.';
  }
  if (rooted) out += sep;
  bool first = true;
  for (const std::string_view part : parts) {
    if (!first) out += sep;
    out += part;
    first = false;
  }
  return out;
}

std::string JoinPath(const std::string& dir, std::string_view name, PathStyle style) {
  if (dir == ".") return std::string(name);
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  // "C:." is the current folder of drive C; its entries are "C:name".
  if (style == PathStyle::kWindows && dir.size() == 3 && VolumeLength(dir) == 2 && dir[2] == '.') {
    out.assign(dir, 0, 2);
  } else {
    out += dir;
    if (!IsSeparator(out.back(), style)) out += SeparatorOf(style);
  }
  out += name;
  return out;
}

std::string RelativePath(const std::string& path, std::string_view folder, PathStyle style) {
  const std::string prefix = JoinPath(CleanPath(folder, style), "", style);
  if (prefix.empty() || path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
    return path;
  return path.substr(prefix.size());
}

std::size_t LastSeparator(std::string_view path, PathStyle style) {
  return style == PathStyle::kWindows ? path.find_last_of("\\/") : path.rfind('/');
}

std::string_view Extension(std::string_view path, PathStyle style) {
  for (std::size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (IsSeparator(c, style)) break;
    if (c == '.') return path.substr(i - 1);
  }
  return {};
}

}  // namespace novu::files
