// Folders, the Windows half.
#include "platform/folders.h"

#ifdef _WIN32

#include "platform/win_util.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "platform/win_paths.h"

namespace novu::platform {

namespace {

EntryStatus StatusOf(DWORD attributes, DWORD reparseTag, DWORD sizeHigh, DWORD sizeLow) {
  EntryStatus s;
  s.kind = WindowsEntryKind(attributes, reparseTag);
  s.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow);
  return s;
}

// The system's own data on a drive: its recycle bin, restore points and
// index, which a user never put there.
bool IsHiddenSystem(DWORD attributes) {
  constexpr DWORD kBoth = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  return (attributes & kBoth) == kBoth;
}

// Creates the folder `w` (a system path without a trailing separator) and
// its missing parents; 0 or the system's error code.
DWORD MakeFolders(const std::wstring& w) {
  if (CreateDirectoryW(w.c_str(), nullptr)) return 0;
  const DWORD e = GetLastError();
  // A folder that is there already is no failure, whatever the system says
  // about creating it (a drive's root refuses with "access denied").
  const DWORD a = GetFileAttributesW(w.c_str());
  if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) ? 0 : e;
  if (e != ERROR_PATH_NOT_FOUND) return e;
  // The parent, unless it is the drive's or the share's root, which must
  // already be there: "\\?\C:\" or "\\?\UNC\server\share".
  std::size_t root = 0;
  if (w.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    const std::size_t server = w.find(L'\\', 8);
    root = server == std::wstring::npos ? w.size() : w.find(L'\\', server + 1);
  } else if (w.rfind(L"\\\\?\\", 0) == 0) {
    root = 6;
  }
  const std::size_t cut = w.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut == 0 || cut <= root) return e;
  if (const DWORD parent = MakeFolders(w.substr(0, cut))) return parent;
  if (CreateDirectoryW(w.c_str(), nullptr)) return 0;
  const DWORD again = GetLastError();
  return again == ERROR_ALREADY_EXISTS ? 0 : again;
}

}  // namespace

std::string AppDataDir() {
  PWSTR path = nullptr;
  std::string out;
  if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path) == S_OK)
    out = Narrow(path);
  CoTaskMemFree(path);
  return out;
}

Error StatEntry(const std::string& path, EntryStatus& out) {
  // Opened, not merely looked up, so that a link or junction leads to what
  // it names; reading attributes touches no content (a cloud placeholder
  // stays in the cloud).
  HANDLE h = CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpError("stat", path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(h, &info) != FALSE;
  const DWORD e = GetLastError();
  CloseHandle(h);
  if (!known) return OpError("stat", path, e);
  // Every link on the way has been followed, so what remains is no link.
  out = StatusOf(info.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT), 0,
                 info.nFileSizeHigh, info.nFileSizeLow);
  return {};
}

Error CreateFolders(const std::string& path, Access) {
  std::wstring w = SystemPath(path);
  // "C:\" keeps its separator; "\\?\C:" would be the volume, not its root.
  while (w.size() > 1 && IsSeparator(w.back()) && w[w.size() - 2] != L':') w.pop_back();
  if (const DWORD e = MakeFolders(w)) return OpError("mkdir", path, e);
  return {};
}

Error ListFolder(const std::string& path, bool followLink, bool (*)(std::string_view),
                 std::vector<FolderEntry>& out) {
  out.clear();
  std::wstring pattern = SystemPath(path);
  // Checked here rather than trusted from the parent's listing: the entry
  // may have been replaced by a link since.
  if (!followLink && IsLink(pattern)) return OpError("open", path, ERROR_CANT_ACCESS_FILE);
  // A path the system could not make full stays as given: "C:" alone is then
  // the current folder of drive C, so no separator goes after it.
  if (!pattern.empty() && !IsSeparator(pattern.back()) &&
      !(pattern.size() == 2 && pattern[1] == L':'))
    pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return {};  // nothing at all, not even "." (a drive's root)
    return OpError("open", path, e);
  }
  do {
    const wchar_t* n = fd.cFileName;
    if (n[0] == L'.' && (n[1] == L'\0' || (n[1] == L'.' && n[2] == L'\0'))) continue;
    if (IsHiddenSystem(fd.dwFileAttributes)) continue;
    FolderEntry& e = out.emplace_back();
    e.name = Narrow(n);
    // The listing carries every entry's kind, reparse tag and size, so
    // nothing needs a second look.
    e.status = StatusOf(fd.dwFileAttributes, fd.dwReserved0, fd.nFileSizeHigh, fd.nFileSizeLow);
    e.examined = true;
  } while (FindNextFileW(h, &fd));
  const DWORD e = GetLastError();
  FindClose(h);
  if (e != ERROR_NO_MORE_FILES) return OpError("readdirent", path, e);
  return {};
}

}  // namespace novu::platform

#endif  // _WIN32
