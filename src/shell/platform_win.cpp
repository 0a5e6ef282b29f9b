// The Windows half of the platform layer. Text is UTF-8 inside the program
// and UTF-16 at every call into the system: only the wide (W) functions are
// used, never the ANSI code page, so a folder such as "Facturación 2019"
// works whatever the user's code page is.
#include "shell/platform.h"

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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "shell/win_paths.h"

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
  return Error::Of(std::move(text));
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// One argument quoted the way CommandLineToArgvW (and the C runtime) split
// the command line back: backslashes are literal unless they precede a
// double quote, so those before a quote, and before the closing quote, are
// doubled.
void AppendQuoted(std::wstring& cmd, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  for (auto it = arg.begin();; ++it) {
    size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      cmd.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      cmd.append(backslashes * 2 + 1, L'\\');
    } else {
      cmd.append(backslashes, L'\\');
    }
    cmd += *it;
  }
  cmd += L'"';
}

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
std::atomic<bool> g_interruptedOnce{false};

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  // The second one is left to the default handler, which ends the process.
  if (g_interruptedOnce.exchange(true)) return FALSE;
  if (auto* flag = g_interruptFlag.load()) flag->store(true);
  return TRUE;
}

}  // namespace

std::wstring SystemPath(const std::string& path) {
  std::wstring w = Widen(path);
  if (w.empty() || w.rfind(L"\\\\?\\", 0) == 0) return w;
  std::wstring full(std::max<std::size_t>(w.size() + 16, MAX_PATH), L'\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameW(w.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return w;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);  // n counts the terminating null when the buffer was short
  }
  return ExtendedLengthPath(full);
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

bool FlushStandardOutput(std::string& reason) {
  reason.clear();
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

Error StartDetached(const std::string& program, const std::vector<std::string>& args) {
  std::wstring cmd;
  AppendQuoted(cmd, Widen(program));
  for (const std::string& a : args) {
    cmd += L' ';
    AppendQuoted(cmd, Widen(a));
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The application name is given only for a full path: CreateProcessW does
  // not search PATH for it.
  const bool hasFolder = program.find_first_of("\\/:") != std::string::npos;
  const std::wstring app = hasFolder ? Widen(program) : std::wstring();
  if (!CreateProcessW(hasFolder ? app.c_str() : nullptr, cmd.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
    return Error::Of(program + ": " + SystemErrorText(static_cast<int>(GetLastError())));
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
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
  // FILE_APPEND_DATA without FILE_WRITE_DATA: the system puts every write at
  // the end of the file, atomically.
  HANDLE h = CreateFileW(SystemPath(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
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

Error WriteNewFile(const std::string& path, std::string_view data) {
  HANDLE h = CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpError("open", path, GetLastError());
  const bool ok = WriteAll(reinterpret_cast<FileHandle>(h), data);
  const DWORD saved = GetLastError();
  const bool closed = CloseHandle(h) != 0;
  if (!ok) return OpError("write", path, saved);
  if (!closed) return OpError("close", path, GetLastError());
  return {};
}

Error WriteFileAtomically(const std::string& path, std::string_view data) {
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
                    bool* tooLarge) {
  out.clear();
  if (tooLarge) *tooLarge = false;
  HANDLE h = CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpError("open", path, GetLastError());
  const auto over = [&] {
    CloseHandle(h);
    out.clear();
    if (tooLarge) *tooLarge = true;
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

Error CreateFolders(const std::string& path) {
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

std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> out;
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!argv) return out;
  for (int i = 1; i < n; ++i) out.push_back(Narrow(argv[i]));
  LocalFree(argv);
  return out;
}

void UseUtf8Output() {
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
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

Result<std::string> ReadSecretFromTerminal(const std::string& prompt) {
  Result<std::string> r;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool console = GetConsoleMode(in, &mode) != 0;
  if (console)
    SetConsoleMode(in, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                           ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  const std::wstring wprompt = Widen(prompt);
  if (!WriteConsoleW(err, wprompt.data(), static_cast<DWORD>(wprompt.size()), &written, nullptr)) {
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
  }
  std::wstring line;
  bool gotAny = false;
  for (;;) {
    wchar_t c;
    DWORD got = 0;
    if (!ReadConsoleW(in, &c, 1, &got, nullptr) || got == 0) break;
    gotAny = true;
    if (c == L'\n') break;
    if (c != L'\r') line += c;
  }
  if (console) SetConsoleMode(in, mode);
  WriteConsoleW(err, L"\r\n", 2, &written, nullptr);
  if (!gotAny) r.err = Error::Of("no password given");
  r.value = Narrow(line);
  return r;
}

void InstallInterruptFlag(std::atomic<bool>* flag) {
  g_interruptFlag.store(flag);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace novu::platform

#endif  // _WIN32
