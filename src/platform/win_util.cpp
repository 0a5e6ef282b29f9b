// Helpers every Windows half shares: UTF-16 at the system's calls, errors that name a path.
#include "platform/win_util.h"

#ifdef _WIN32

#include "platform/win_util.h"

#include <algorithm>
#include <string>

#include "platform/system_text.h"
#include "platform/win_paths.h"

namespace novu::platform {

std::wstring Widen(std::string_view s) {
  if (s.empty()) return {};
  // The first call only measures, the second fills. The length is passed explicitly, so no
  // terminator is counted, and empty input returns earlier because the call rejects a length of 0.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Narrow(std::wstring_view w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// The caller passes the error code, so it must be read before another system call can replace it.
// ERROR_ACCESS_DENIED, for example, falls through to kUnreadable.
Error OpError(std::string_view op, const std::string& path, DWORD err) {
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(
      SystemErrorText(static_cast<int>(err)));
  // Whether the file is missing or only unreadable is what tells the user
  // what to do about it.
  const ErrorCode code =
      err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? ErrorCode::kNotFound
      : err == ERROR_INVALID_NAME || err == ERROR_BAD_NETPATH    ? ErrorCode::kPathBroken
                                                                 : ErrorCode::kUnreadable;
  return Error::Of(std::move(text), code);
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsLink(const std::wstring& w) {
  // Backup semantics lets the call open folders as well as files, and the reparse flag opens the
  // link itself instead of its target.
  HANDLE h = CreateFileW(
      w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILE_ATTRIBUTE_TAG_INFO info{};
  const bool known = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info);
  CloseHandle(h);
  return known && WindowsEntryKind(info.FileAttributes, info.ReparseTag) == EntryKind::kOther;
}

std::wstring FullPathOf(const std::wstring& w) {
  std::wstring full(std::max<std::size_t>(w.size() + 16, MAX_PATH), L'\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameW(w.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    // On success n leaves out the terminating null, so it is below the buffer size. A
    // 300-character result first returns 301 for a 260-character buffer; the second pass returns
    // 300 and fits.
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);  // n counts the terminating null when the buffer was short
  }
}

std::wstring SystemPath(const std::string& path) {
  std::wstring w = Widen(path);
  // An extended-length path is already final, and an empty one stays empty. Anything else is
  // resolved first, because ExtendedLengthPath returns relative paths and those with "/" or ".."
  // without a prefix.
  if (w.empty() || w.rfind(L"\\\\?\\", 0) == 0) return w;
  const std::wstring full = FullPathOf(w);
  return full.empty() ? w : ExtendedLengthPath(full);
}

}  // namespace novu::platform

#endif  // _WIN32
