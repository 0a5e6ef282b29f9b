// Everything that differs between Windows and the other systems lives here.
#if defined(_WIN32) && !defined(_CRT_SECURE_NO_WARNINGS)
#define _CRT_SECURE_NO_WARNINGS
#endif
#include "shell/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shlobj.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
// POSIX leaves this declaration to the program; the spawn call below passes it on so that the
// opener inherits the environment.
extern char** environ;
#endif

namespace novu::platform {

namespace {

std::string SystemText(int err) { return std::strerror(err); }

#ifdef _WIN32

// UTF-8 to UTF-16 for the wide Windows calls: the first conversion measures, the second fills.
// Empty input returns early because the conversion treats a zero length as an error.
std::wstring Widen(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Narrow(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// The system allocates the message buffer, which LocalFree must release. The trailing line break
// and full stop are cut so that the text fits inside a longer message; a code without a message
// gives "error" and its number.
std::string LastErrorText(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text = n ? std::wstring(buf, n) : L"error " + std::to_wstring(code);
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.'))
    text.pop_back();
  return Narrow(text);
}

// One argument quoted the way the C runtime's command-line parser splits it
// back: backslashes are literal unless they precede a quote.
void AppendQuoted(std::wstring& cmd, const std::wstring& arg) {
  // An empty argument must not take this short way: without quotes it would vanish from the
  // command line.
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
      // Doubling keeps the backslashes literal and one more escapes the quote, so one backslash
      // before a quote becomes three.
      cmd.append(backslashes * 2 + 1, L'\\');
    } else {
      cmd.append(backslashes, L'\\');
    }
    cmd += *it;
  }
  cmd += L'"';
}

#endif

// A signal handler cannot be given an argument, so it finds the caller's flag through this
// pointer. Both atomics must be lock-free, since a handler that waited for a lock held by the
// interrupted thread would hang.
std::atomic<std::atomic<bool>*> g_interruptFlag{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
  if (auto* flag = g_interruptFlag.load()) flag->store(true);
}

}  // namespace

#ifdef _WIN32

std::string AppDataDir() {
  wchar_t buf[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf) != S_OK) return {};
  return Narrow(buf);
}

Error OpenWithAssociatedProgram(const std::string& path) {
  // Success means that rundll32 was started; whether it then finds a program for the file is not
  // reported back.
  std::wstring cmd = L"rundll32 url.dll,FileProtocolHandler ";
  AppendQuoted(cmd, Widen(path));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line, so it gets a writable copy with its own
  // terminator.
  std::vector<wchar_t> line(cmd.begin(), cmd.end());
  line.push_back(L'\0');
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return Error::Of("rundll32: " + LastErrorText(GetLastError()));
  }
  // Closing the handles does not end the process; it lets the system free its records once the
  // program exits.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

std::tm LocalTime(std::time_t t) {
  std::tm out{};
  localtime_s(&out, &t);
  return out;
}

AppendOpen OpenForAppend(const std::string& path) {
  AppendOpen r;
  // Binary mode keeps the C runtime from turning each LF into CR LF, so the bytes reach the file
  // as given.
  r.fd = _wopen(Widen(path).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY,
                _S_IREAD | _S_IWRITE);
  if (r.fd < 0) r.err = Error::Of("open " + path + ": " + SystemText(errno));
  return r;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // One call may take fewer bytes than offered, so the loop goes on with the rest.
    const int n = _write(fd, data.data(), static_cast<unsigned>(data.size()));
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void CloseFd(int fd) { _close(fd); }

void ReleaseFreeMemory() {}

void TuneAllocatorForWorkers() {}

// An existing file is emptied and overwritten in place, so a failed write can leave part of the
// data; WriteFileAtomically keeps the old content instead.
Error WriteNewFile(const std::string& path, std::string_view data) {
  const int fd = _wopen(Widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                        _S_IREAD | _S_IWRITE);
  if (fd < 0) return Error::Of("open " + path + ": " + SystemText(errno));
  const bool ok = WriteAll(fd, data);
  // Closing may change errno, so the write's error is kept first.
  const int saved = errno;
  _close(fd);
  if (!ok) return Error::Of("write " + path + ": " + SystemText(saved));
  return {};
}

// Writes a temporary file next to the target, flushes it and moves it over the target, so that a
// failure before the move leaves the old file as it was. Process id and serial make the name
// distinct: for "conf", process 412 and serial 0 it is "conf.412-0.tmp".
Error WriteFileAtomically(const std::string& path, std::string_view data) {
  static std::atomic<unsigned> serial{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++) + ".tmp";
    fd = _wopen(Widen(temp).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    // A name already taken is worth another try with the next serial; other errors would just
    // repeat.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Error::Of("open " + temp + ": " + SystemText(errno));
  // The data must be on disk before the move, or a power cut could leave the target's name on an
  // incomplete file.
  const bool ok = WriteAll(fd, data) && _commit(fd) == 0;
  const int saved = errno;
  _close(fd);
  const std::wstring wtemp = Widen(temp);
  if (!ok) {
    _wunlink(wtemp.c_str());
    return Error::Of("write " + temp + ": " + SystemText(saved));
  }
  if (!MoveFileExW(wtemp.c_str(), Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Read before the temporary file is deleted, since that call can replace the error code.
    const DWORD code = GetLastError();
    _wunlink(wtemp.c_str());
    return Error::Of("rename " + temp + " " + path + ": " + LastErrorText(code));
  }
  return {};
}

bool IsTerminal(int fd) { return _isatty(fd) != 0; }

int TerminalColumns(int fd) {
  const DWORD which = fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(which), &info)) return 0;
  // Both edges belong to the window, hence the one: left 0 and right 119 make 120 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

SecretRead ReadSecretFromTerminal(const std::string& prompt) {
  SecretRead r;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool console = GetConsoleMode(in, &mode) != 0;
  // Echo alone is switched off; the saved mode is put back after the loop.
  if (console) SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  // The prompt goes to standard error, so it stays visible and out of the data when standard
  // output is redirected.
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  std::wstring line;
  for (;;) {
    wchar_t c;
    DWORD got = 0;
    if (!ReadConsoleW(in, &c, 1, &got, nullptr) || got == 0) break;
    if (c == L'\n') break;
    if (c != L'\r') line += c;
  }
  if (console) SetConsoleMode(in, mode);
  std::fputs("\n", stderr);
  r.text = Narrow(line);
  return r;
}

void InstallInterruptFlag(std::atomic<bool>* flag) {
  g_interruptFlag.store(flag);
  // The C runtime resets SIGINT to its default before calling the handler,
  // so a second Ctrl+C ends the process.
  std::signal(SIGINT, OnInterrupt);
}

#else  // POSIX

// A variable that is set but empty counts as unset. With neither variable usable the result is an
// empty string, which callers must tell from a folder.
std::string AppDataDir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config";
  return {};
}

Error OpenWithAssociatedProgram(const std::string& path) {
  std::string program = "xdg-open";
  // The path is an argument of its own and no shell reads it, so spaces and quotes need no
  // escaping.
  std::vector<char*> argv{program.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) return Error::Of(program + ": " + SystemText(rc));
  // Nobody waits for the opener; a small detached reaper keeps it from
  // lingering as a zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::tm LocalTime(std::time_t t) {
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

AppendOpen OpenForAppend(const std::string& path) {
  AppendOpen r;
  // O_APPEND places each write at the current end of the file, and O_CLOEXEC keeps the descriptor
  // out of programs started later.
  r.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0665);
  if (r.fd < 0) r.err = Error::Of("open " + path + ": " + SystemText(errno));
  return r;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      // A signal arrived before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void CloseFd(int fd) { ::close(fd); }

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  // Hands free heap pages back to the system, which glibc may otherwise hold on to.
  malloc_trim(0);
#endif
}

void TuneAllocatorForWorkers() {
#if defined(__GLIBC__)
  // A fixed threshold also stops glibc from raising the mapping threshold
  // after a large block is freed, so large documents keep going straight back
  // to the system.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // Up to 8 MiB may stay free at the top of a heap before it shrinks, which saves repeated system
  // calls.
  mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
#endif
}

Error WriteNewFile(const std::string& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0665);
  if (fd < 0) return Error::Of("open " + path + ": " + SystemText(errno));
  const bool ok = WriteAll(fd, data);
  const int saved = errno;
  // Some file systems report a failed write as late as the close, so its result counts too.
  const bool closed = ::close(fd) == 0;
  if (!ok) return Error::Of("write " + path + ": " + SystemText(saved));
  if (!closed) return Error::Of("close " + path + ": " + SystemText(errno));
  return {};
}

Error WriteFileAtomically(const std::string& path, std::string_view data) {
  static std::atomic<unsigned> serial{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = path + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0665);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Error::Of("open " + temp + ": " + SystemText(errno));
  const bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
  const int saved = errno;
  const bool closed = ::close(fd) == 0;
  const int closeErr = errno;
  if (!ok || !closed) {
    ::unlink(temp.c_str());
    // The message names the step that failed first and uses the errno saved right after it.
    return Error::Of((ok ? "close " : "write ") + temp + ": " + SystemText(ok ? closeErr : saved));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return Error::Of("rename " + temp + " " + path + ": " + SystemText(e));
  }
  // The rename itself lasts once the folder's entry is on disk.
  const auto slash = path.find_last_of('/');
  // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // Failing to open or flush the folder is not an error, because the new file is already in place.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

int TerminalColumns(int fd) {
  struct winsize size {};
  // The call fails when the descriptor is no terminal, and 0 then stands for an unknown width.
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

SecretRead ReadSecretFromTerminal(const std::string& prompt) {
  SecretRead r;
  termios old{};
  const bool tty = ::tcgetattr(STDIN_FILENO, &old) == 0;
  if (tty) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The Enter key's line break is still shown, so later output starts on a fresh line.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  WriteAll(STDERR_FILENO, prompt);
  bool gotAny = false;
  for (;;) {
    char c;
    // Reading single bytes takes nothing beyond the line end, so piped input after it is left for
    // the next reader.
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    gotAny = true;
    if (c == '\n') break;
    r.text += c;
  }
  if (tty) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  // An empty line is accepted as empty text; the error is for input that ends or fails before its
  // first byte.
  if (!gotAny) r.err = Error::Of("no password given");
  if (!r.text.empty() && r.text.back() == '\r') r.text.pop_back();
  return r;
}

void InstallInterruptFlag(std::atomic<bool>* flag) {
  // The flag must outlive the handler, which keeps using this pointer.
  g_interruptFlag.store(flag);
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // SA_RESETHAND restores the default action, so a second Ctrl+C ends the process. SA_RESTART lets
  // interrupted system calls that support it resume instead of failing with EINTR.
  sa.sa_flags = SA_RESETHAND | SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
}

#endif

}  // namespace novu::platform
