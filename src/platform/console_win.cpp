// The console, the Windows half.
#include "platform/console.h"

#ifdef _WIN32

#include "platform/win_util.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "platform/system_text.h"

namespace novu::platform {

namespace {

std::atomic<std::atomic<bool>*> g_interruptFlag{nullptr};

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  // Every one of them, the second included: the program cuts off what is in
  // flight and still writes its report.
  if (auto* flag = g_interruptFlag.load()) flag->store(true);
  return TRUE;
}

}  // namespace

Error FlushStandardOutput() {
  errno = 0;
  _doserrno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return {};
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
  std::string reason = code != 0 ? SystemErrorText(static_cast<int>(code)) : std::string();
  // A pipe whose reader has gone: "broken", or "being closed" (ERROR_NO_DATA)
  // when the reader closed it while the write was under way.
  const bool readerGone = code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || errno == EPIPE;
  return Error::Of(std::move(reason), readerGone ? ErrorCode::kReaderGone : ErrorCode::kOther);
}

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

}  // namespace novu::platform

#endif  // _WIN32
