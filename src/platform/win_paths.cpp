#include "platform/win_paths.h"

namespace novu::platform {

namespace {

// The values of winnt.h, which this file cannot include on other systems.
constexpr std::uint32_t kAttributeDirectory = 0x10;      // FILE_ATTRIBUTE_DIRECTORY
constexpr std::uint32_t kAttributeReparse = 0x400;       // FILE_ATTRIBUTE_REPARSE_POINT
constexpr std::uint32_t kTagNameSurrogate = 0x20000000;  // IsReparseTagNameSurrogate

bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Whether the system would read `p` differently once prefixed: it no longer
// turns "/" into "\" nor resolves "." and ".." steps.
bool NeedsResolving(std::wstring_view p) {
  if (p.find(L'/') != std::wstring_view::npos) return true;
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find(L'\\', start);
    if (end == std::wstring_view::npos) end = p.size();
    const std::wstring_view step = p.substr(start, end - start);
    if (step == L"." || step == L"..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::wstring ExtendedLengthPath(std::wstring_view p) {
  const auto sep = [&](std::size_t i) { return i < p.size() && p[i] == L'\\'; };
  // "\\?\" and "\\.\" (and the NT form "\??\") already go to the system as
  // they stand.
  if (p.size() >= 4 && sep(0) && sep(3) &&
      ((sep(1) && (p[2] == L'?' || p[2] == L'.')) || (p[1] == L'?' && p[2] == L'?')))
    return std::wstring(p);
  if (NeedsResolving(p)) return std::wstring(p);
  if (p.size() >= 3 && IsLetter(p[0]) && p[1] == L':' && sep(2))
    return L"\\\\?\\" + std::wstring(p);
  if (sep(0) && sep(1) && p.size() > 2 && !sep(2)) {
    // "\\server\share", with both names: the server alone is no folder.
    const std::size_t server = p.find(L'\\', 2);
    if (server != std::wstring_view::npos && server + 1 < p.size() && !sep(server + 1))
      return L"\\\\?\\UNC\\" + std::wstring(p.substr(2));
  }
  return std::wstring(p);
}

EntryKind WindowsEntryKind(std::uint32_t attributes, std::uint32_t reparseTag) {
  if ((attributes & kAttributeReparse) && (reparseTag & kTagNameSurrogate))
    return EntryKind::kOther;
  return (attributes & kAttributeDirectory) ? EntryKind::kFolder : EntryKind::kFile;
}

}  // namespace novu::platform
