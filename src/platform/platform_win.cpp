// The Windows half of the platform layer. Text is UTF-8 inside the program
// and UTF-16 at every call into the system: only the wide (W) functions are
// used, never the ANSI code page, so a folder such as "Facturación 2019"
// works whatever the user's code page is.
#include "platform/platform.h"

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// windows.h comes before every other system header, which rely on it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
#include <winhttp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>

#include "common/text.h"
#include "platform/proxy_rules.h"
#include "platform/secret_pages.h"
#include "platform/win_paths.h"

namespace novu::platform {

namespace {

std::wstring Widen(std::string_view s) {
  if (s.empty()) return {};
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

Error OpError(std::string_view op, const std::string& path, DWORD err) {
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(
      SystemErrorText(static_cast<int>(err)));
  // Whether the file is missing or only unreadable is what tells the user
  // what to do about it.
  const bool missing = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ||
                       err == ERROR_INVALID_NAME || err == ERROR_BAD_NETPATH;
  return Error::Of(std::move(text), missing ? ErrorCode::kNotFound : ErrorCode::kUnreadable);
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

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

// Whether `w` (a system path) is itself a link: a name-surrogate reparse
// point, looked at without following it. False when it cannot be looked at;
// the caller's own call then reports why.
bool IsLink(const std::wstring& w) {
  HANDLE h = CreateFileW(
      w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILE_ATTRIBUTE_TAG_INFO info{};
  const bool known = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info);
  CloseHandle(h);
  return known && WindowsEntryKind(info.FileAttributes, info.ReparseTag) == EntryKind::kOther;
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

std::atomic<std::atomic<bool>*> g_interruptFlag{nullptr};

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  // Every one of them, the second included: the program cuts off what is in
  // flight and still writes its report.
  if (auto* flag = g_interruptFlag.load()) flag->store(true);
  return TRUE;
}

// The system's full form of `w` (GetFullPathNameW); empty when it has none.
std::wstring FullPathOf(const std::wstring& w) {
  std::wstring full(std::max<std::size_t>(w.size() + 16, MAX_PATH), L'\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameW(w.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);  // n counts the terminating null when the buffer was short
  }
}

}  // namespace

std::wstring SystemPath(const std::string& path) {
  std::wstring w = Widen(path);
  if (w.empty() || w.rfind(L"\\\\?\\", 0) == 0) return w;
  const std::wstring full = FullPathOf(w);
  return full.empty() ? w : ExtendedLengthPath(full);
}

std::string AbsolutePath(const std::string& path) {
  const std::wstring w = Widen(path);
  if (w.empty()) return path;
  const std::wstring full = FullPathOf(w);
  return full.empty() ? path : Narrow(full);
}

std::string SystemErrorText(int code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text =
      n ? std::wstring(buf, n) : L"error " + std::to_wstring(static_cast<DWORD>(code));
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.' ||
                           text.back() == L' '))
    text.pop_back();
  return Narrow(text);
}

bool FlushStandardOutput(std::string& reason, bool* readerGone) {
  reason.clear();
  if (readerGone) *readerGone = false;
  errno = 0;
  _doserrno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  // The C library keeps the system's code of a failed write beside its own
  // errno; a write that the system took but stored nothing of (a full disk)
  // leaves only errno.
  DWORD code = static_cast<DWORD>(_doserrno);
  if (code == 0) {
    switch (errno) {
      case ENOSPC:
        code = ERROR_DISK_FULL;
        break;
      case EPIPE:
        code = ERROR_BROKEN_PIPE;
        break;
      case EBADF:
        code = ERROR_INVALID_HANDLE;
        break;
      case EACCES:
        code = ERROR_ACCESS_DENIED;
        break;
      default:
        break;
    }
  }
  if (code != 0) reason = SystemErrorText(static_cast<int>(code));
  // A pipe whose reader has gone: "broken", or "being closed" (ERROR_NO_DATA)
  // when the reader closed it while the write was under way.
  if (readerGone)
    *readerGone = code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || errno == EPIPE;
  return false;
}

std::string AppDataDir() {
  PWSTR path = nullptr;
  std::string out;
  if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path) == S_OK)
    out = Narrow(path);
  CoTaskMemFree(path);
  return out;
}

Error OpenWithAssociatedProgram(const std::string& path) {
  // The shell takes the path as the user knows it: its own functions do not
  // read the extended-length form.
  const std::wstring file = Widen(path);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC: the call may come from a thread that ends, or has no message
  // loop, before the shell has finished with it. NO_UI: a failure is
  // reported by the caller (to the error log), never by a dialog of the
  // shell's own.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  // The shell may hand the file to a program through COM, which needs the
  // calling thread to be initialized for it; a thread that already is keeps
  // its own apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const bool opened = ShellExecuteExW(&info) != FALSE;
  const DWORD err = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!opened) return Error::Of(SystemErrorText(static_cast<int>(err)));
  return {};
}

std::tm LocalTime(std::time_t t) {
  std::tm out{};
  localtime_s(&out, &t);
  return out;
}

Result<FileHandle> OpenForAppend(const std::string& path) {
  Result<FileHandle> r{kNoFile, {}};
  const std::wstring w = SystemPath(path);
  if (IsLink(w)) {
    r.err = OpError("open", path, ERROR_CANT_ACCESS_FILE);
    return r;
  }
  // FILE_APPEND_DATA without FILE_WRITE_DATA: the system puts every write at
  // the end of the file, atomically.
  HANDLE h = CreateFileW(w.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    r.err = OpError("open", path, GetLastError());
  } else {
    r.value = reinterpret_cast<FileHandle>(h);
  }
  return r;
}

bool WriteAll(FileHandle file, std::string_view data) {
  HANDLE h = reinterpret_cast<HANDLE>(file);
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, data.data(), chunk, &written, nullptr) || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

void CloseFile(FileHandle file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

void ReleaseFreeMemory() {}

void TuneAllocatorForWorkers() {}

Error MakePrivateFile(const std::string& path) {
  // The folder's inherited ACL is the user's own; only a link is refused.
  const std::wstring w = SystemPath(path);
  if (IsLink(w)) return OpError("open", path, ERROR_CANT_ACCESS_FILE);
  HANDLE h = CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpError("open", path, GetLastError());
  CloseHandle(h);
  return {};
}

Error WriteNewFile(const std::string& path, std::string_view data) {
  // CREATE_NEW never opens what is there, a link included.
  HANDLE h = CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpError("open", path, GetLastError());
  const bool ok = WriteAll(reinterpret_cast<FileHandle>(h), data);
  const DWORD saved = GetLastError();
  const bool closed = CloseHandle(h) != 0;
  if (!ok) return OpError("write", path, saved);
  if (!closed) return OpError("close", path, GetLastError());
  return {};
}

Error WriteFileAtomically(const std::string& path, std::string_view data, Access) {
  static std::atomic<unsigned> serial{0};
  std::string temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; h == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    temp = path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++) +
           ".tmp";
    h = CreateFileW(SystemPath(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) return OpError("open", temp, GetLastError());
  const std::wstring wtemp = SystemPath(temp);
  const bool ok = WriteAll(reinterpret_cast<FileHandle>(h), data) && FlushFileBuffers(h);
  const DWORD saved = GetLastError();
  CloseHandle(h);
  if (!ok) {
    DeleteFileW(wtemp.c_str());
    return OpError("write", temp, saved);
  }
  if (!MoveFileExW(wtemp.c_str(), SystemPath(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    DeleteFileW(wtemp.c_str());
    return OpError("rename", temp + " " + path, code);
  }
  return {};
}

Error ReadWholeFile(const std::string& path, std::string& out, std::uint64_t maxBytes,
                    ReadFailure* why) {
  out.clear();
  ReadFailure ignored;
  ReadFailure& failure = why ? *why : ignored;
  failure = ReadFailure::kOther;
  const std::wstring wpath = SystemPath(path);
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // The entry itself first, a reparse point included, to refuse a link; a
  // deduplicated or cloud file (another kind of reparse point) is then read
  // through an ordinary open, which must reach that same file.
  HANDLE own = CreateFileW(wpath.c_str(), FILE_READ_ATTRIBUTES, kShare, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (own == INVALID_HANDLE_VALUE) {
    // A folder named like the file gives "access denied", a file another
    // program holds a sharing violation: only these two mean "not there".
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) failure = ReadFailure::kNotFound;
    return OpError("open", path, e);
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  BY_HANDLE_FILE_INFORMATION ownInfo{};
  const bool looked = GetFileInformationByHandleEx(own, FileAttributeTagInfo, &tag, sizeof tag) &&
                      GetFileInformationByHandle(own, &ownInfo);
  const DWORD lookError = GetLastError();
  CloseHandle(own);
  if (!looked) return OpError("open", path, lookError);
  if (WindowsEntryKind(tag.FileAttributes, tag.ReparseTag) == EntryKind::kOther)
    return Error::Of("open " + path + ": " + kIsLinkText, ErrorCode::kUnreadable);
  HANDLE h = CreateFileW(wpath.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) failure = ReadFailure::kNotFound;
    return OpError("open", path, e);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool same = GetFileInformationByHandle(h, &info) &&
                    info.dwVolumeSerialNumber == ownInfo.dwVolumeSerialNumber &&
                    info.nFileIndexHigh == ownInfo.nFileIndexHigh &&
                    info.nFileIndexLow == ownInfo.nFileIndexLow;
  if (!same || GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return Error::Of("open " + path + ": " + (same ? kNotRegularText : kIsLinkText),
                     ErrorCode::kUnreadable);
  }
  const auto over = [&] {
    CloseHandle(h);
    out.clear();
    failure = ReadFailure::kTooLarge;
    return Error::Of("read " + path);
  };
  LARGE_INTEGER size{};
  const bool sized = GetFileSizeEx(h, &size) && size.QuadPart > 0;
  if (sized && static_cast<std::uint64_t>(size.QuadPart) > maxBytes) return over();
  out.resize(sized ? static_cast<std::size_t>(size.QuadPart) + 1
                   : std::min<std::size_t>(64 * 1024, maxBytes + 1));
  std::size_t used = 0;
  for (;;) {
    if (used > maxBytes) return over();
    if (used == out.size()) out.resize(std::min<std::size_t>(out.size() * 2, maxBytes + 1));
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - used, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(h, out.data() + used, want, &got, nullptr)) {
      const DWORD e = GetLastError();
      CloseHandle(h);
      out.clear();
      return OpError("read", path, e);
    }
    if (got == 0) break;
    used += got;
  }
  CloseHandle(h);
  out.resize(used);
  failure = ReadFailure::kNone;
  return {};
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

bool IsMissing(const std::string& path) {
  if (GetFileAttributesW(SystemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD e = GetLastError();
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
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

void RestrictLibrarySearch() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
}

std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> out;
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!argv) return out;
  for (int i = 1; i < n; ++i) out.push_back(Narrow(argv[i]));
  LocalFree(argv);
  return out;
}

// ---- The console ----

namespace {

// What the program changed on the console it shares with the shell that
// started it, and the values to put back; 0 or null when nothing was changed.
std::atomic<UINT> g_savedInputCP{0}, g_savedOutputCP{0};
std::atomic<HANDLE> g_modeChanged{nullptr};
std::atomic<DWORD> g_savedMode{0};
// The input mode while a password is read without echo.
std::atomic<HANDLE> g_inputModeChanged{nullptr};
std::atomic<DWORD> g_savedInputMode{0};

void RestoreConsole() {
  if (const UINT cp = g_savedOutputCP.exchange(0)) SetConsoleOutputCP(cp);
  if (const UINT cp = g_savedInputCP.exchange(0)) SetConsoleCP(cp);
  if (HANDLE h = g_modeChanged.exchange(nullptr)) SetConsoleMode(h, g_savedMode.load());
  if (HANDLE h = g_inputModeChanged.exchange(nullptr)) SetConsoleMode(h, g_savedInputMode.load());
}

// Runs after any handler registered later (InstallInterruptFlag's) has
// declined the event, just before the system's default handler ends the
// process, which runs no atexit function.
BOOL WINAPI RestoreConsoleOnControl(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT || type == CTRL_CLOSE_EVENT)
    RestoreConsole();
  return FALSE;
}

void RestoreConsoleAtExit() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(RestoreConsole);
    SetConsoleCtrlHandler(RestoreConsoleOnControl, TRUE);
  });
}

}  // namespace

void UseUtf8Output() {
  const UINT input = GetConsoleCP(), output = GetConsoleOutputCP();
  if (output != 0) {
    g_savedInputCP = input;
    g_savedOutputCP = output;
    // Before the switch, so that no way out of the process misses it.
    RestoreConsoleAtExit();
    SetConsoleOutputCP(CP_UTF8);
  }
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool EnableTerminalControls(int fd) {
  const DWORD which = fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  HANDLE h = GetStdHandle(which);
  DWORD mode = 0;
  if (!GetConsoleMode(h, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  RestoreConsoleAtExit();
  static std::mutex mu;
  std::lock_guard lock(mu);
  // A console older than Windows 10 refuses the mode.
  if (!SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  // Only the first change is remembered: it holds the mode the shell had.
  if (!g_modeChanged.load()) {
    g_savedMode = mode;
    g_modeChanged = h;
  }
  return true;
}

bool IsTerminal(int fd) {
  const DWORD which = fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  DWORD mode = 0;
  // _isatty is also true for the NUL device; only a console has a mode.
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

int TerminalColumns(int fd) {
  const DWORD which = fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(which), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

namespace detail {

// Windows writes no core dump of its own; a crash dump that a debugger or
// the error reporting takes may hold the page, which stays out of the page
// file while locked.
void* MapSecretPages(std::size_t bytes) {
  void* p = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (p) VirtualLock(p, bytes);
  return p;
}

void UnmapSecretPages(void* p, std::size_t bytes) {
  VirtualUnlock(p, bytes);
  VirtualFree(p, 0, MEM_RELEASE);
}

void ZeroSecret(void* p, std::size_t bytes) {
  if (bytes) SecureZeroMemory(p, bytes);
}

std::size_t SecretPageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<std::size_t>(info.dwPageSize);
}

}  // namespace detail

Error ReadSecretFromTerminal(const std::string& prompt, Secret& out) {
  out.Clear();
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool console = GetConsoleMode(in, &mode) != 0;
  if (console) {
    // Ctrl+C at the prompt ends the program before it can put echo back.
    RestoreConsoleAtExit();
    g_savedInputMode = mode;
    g_inputModeChanged = in;
    SetConsoleMode(in, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                           ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  const std::wstring wprompt = Widen(prompt);
  if (!WriteConsoleW(err, wprompt.data(), static_cast<DWORD>(wprompt.size()), &written, nullptr)) {
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
  }
  bool gotAny = false;
  wchar_t high = 0;  // the first half of a surrogate pair
  for (;;) {
    wchar_t c;
    DWORD got = 0;
    if (!ReadConsoleW(in, &c, 1, &got, nullptr) || got == 0) break;
    gotAny = true;
    if (c == L'\n') break;
    if (c == L'\r') continue;
    // Each character goes into the secret as UTF-8 straight away, so that no
    // other buffer ever holds the whole.
    if (c >= 0xD800 && c <= 0xDBFF) {
      high = c;
      continue;
    }
    const wchar_t pair[2] = {high, c};
    const bool surrogate = high && c >= 0xDC00 && c <= 0xDFFF;
    char utf8[4];
    const int n = WideCharToMultiByte(CP_UTF8, 0, surrogate ? pair : &c, surrogate ? 2 : 1, utf8,
                                      sizeof utf8, nullptr, nullptr);
    for (int i = 0; i < n; ++i) out.Append(utf8[i]);
    SecureZeroMemory(utf8, sizeof utf8);
    high = 0;
    c = 0;
  }
  if (console && g_inputModeChanged.exchange(nullptr)) SetConsoleMode(in, mode);
  WriteConsoleW(err, L"\r\n", 2, &written, nullptr);
  if (!gotAny) return Error::Of("no password given");
  return {};
}

void InstallInterruptFlag(std::atomic<bool>* flag) {
  g_interruptFlag.store(flag);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

// ---- The system's network settings ----

namespace {

std::atomic<int> g_autoProxyRuns{0};

// The current user's proxy settings, as WinHTTP reports them.
struct ProxySettings {
  bool autoDetect = false;
  std::wstring pacUrl, proxy, bypass;
  bool operator==(const ProxySettings&) const = default;
};

std::wstring TakeGlobalText(LPWSTR p) {
  if (!p) return {};
  std::wstring s(p);
  GlobalFree(p);
  return s;
}

ProxySettings ReadProxySettings() {
  ProxySettings s;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG c{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&c)) return s;  // none readable: connect directly
  s.autoDetect = c.fAutoDetect != FALSE;
  s.pacUrl = TakeGlobalText(c.lpszAutoConfigUrl);
  s.proxy = TakeGlobalText(c.lpszProxy);
  s.bypass = TakeGlobalText(c.lpszProxyBypass);
  return s;
}

// A request's address, whole and in the parts the rules look at.
struct ProxyTarget {
  std::wstring url;
  std::string scheme, host;
  int port = 0;
};

bool CrackTarget(const std::string& url, ProxyTarget& t) {
  t.url = Widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // Non-zero lengths with null pointers ask for pointers into `t.url`.
  parts.dwSchemeLength = 1;
  parts.dwHostNameLength = 1;
  if (!WinHttpCrackUrl(t.url.c_str(), static_cast<DWORD>(t.url.size()), 0, &parts)) return false;
  t.scheme = Narrow(std::wstring_view(parts.lpszScheme, parts.dwSchemeLength));
  t.host = Narrow(std::wstring_view(parts.lpszHostName, parts.dwHostNameLength));
  t.port = parts.nPort;
  return !t.host.empty();
}

// The proxy for `t`, "" for a direct connection, kept per scheme, host and
// port for as long as the user's settings stay the same.
class SystemProxies {
 public:
  SystemProxy For(const ProxyTarget& t) {
    ProxySettings settings = ReadProxySettings();
    std::lock_guard lock(mu_);
    if (!(settings == settings_)) {
      settings_ = std::move(settings);
      detectionFailed_ = false;
      byHost_.clear();
    }
    std::string key = t.scheme + "://" + t.host + ":" + std::to_string(t.port);
    std::transform(key.begin(), key.end(), key.begin(), text::LowerAscii);
    if (const auto it = byHost_.find(key); it != byHost_.end()) return it->second;
    SystemProxy proxy = Resolve(t);
    byHost_.emplace(std::move(key), proxy);
    return proxy;
  }

 private:
  SystemProxy Resolve(const ProxyTarget& t) {
    // Where detection finds nothing it can take seconds on each try, and
    // Windows reports it switched on by default: it is tried once.
    if (settings_.autoDetect && !detectionFailed_) {
      if (auto proxy = RunAutoProxy(t, WINHTTP_AUTOPROXY_AUTO_DETECT)) return {*proxy, false};
      detectionFailed_ = true;
    }
    if (!settings_.pacUrl.empty()) {
      if (auto proxy = RunAutoProxy(t, WINHTTP_AUTOPROXY_CONFIG_URL)) return {*proxy, false};
    }
    const std::string manual = Narrow(settings_.proxy);
    if (manual.empty() || BypassListMatches(Narrow(settings_.bypass), t.scheme, t.host, t.port))
      return {};
    return {ProxyForScheme(manual, t.scheme), true};
  }

  // What detection or the PAC script says: a proxy, "" for a direct
  // connection, or nothing when it gave no answer.
  std::optional<std::string> RunAutoProxy(const ProxyTarget& t, DWORD how) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = how;
    if (how == WINHTTP_AUTOPROXY_AUTO_DETECT) {
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    } else {
      options.lpszAutoConfigUrl = settings_.pacUrl.c_str();
    }
    // A PAC script behind the office's own login is fetched with the user's.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    ++g_autoProxyRuns;
    if (!WinHttpGetProxyForUrl(Session(), t.url.c_str(), &options, &info)) return std::nullopt;
    const std::string proxy = Narrow(TakeGlobalText(info.lpszProxy));
    const std::string bypass = Narrow(TakeGlobalText(info.lpszProxyBypass));
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY ||
        BypassListMatches(bypass, t.scheme, t.host, t.port))
      return std::string();
    return ProxyForScheme(proxy, t.scheme);
  }

  HINTERNET Session() {
    if (!session_) {
      session_ = WinHttpOpen(L"NOVU-Uploader", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0);
      // A PAC server that does not answer holds up only the first request.
      if (session_) WinHttpSetTimeouts(session_, 5000, 5000, 10000, 10000);
    }
    return session_;
  }

  std::mutex mu_;
  ProxySettings settings_;
  bool detectionFailed_ = false;
  std::map<std::string, SystemProxy> byHost_;
  HINTERNET session_ = nullptr;  // kept for the process's life
};

}  // namespace

SystemProxy SystemProxyFor(const std::string& url) {
  ProxyTarget t;
  if (!CrackTarget(url, t) || IsLoopbackHost(t.host)) return {};
  // Never destroyed: requests may still run on detached threads at exit.
  static SystemProxies* proxies = new SystemProxies;
  return proxies->For(t);
}

std::string LibraryTextToUtf8(std::string_view text) {
  bool valid = true;
  for (std::size_t i = 0; i < text.size() && valid;) {
    const std::size_t n = text::Utf8SequenceLength(text, i);
    valid = n > 0;
    i += n;
  }
  if (valid) return std::string(text);
  const int n =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
  return Narrow(w);
}

namespace testing {
int AutoProxyRuns() { return g_autoProxyRuns.load(); }
}  // namespace testing

}  // namespace novu::platform

#endif  // _WIN32
