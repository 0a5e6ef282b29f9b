// The console, the POSIX half.
#include "platform/console.h"

#ifndef _WIN32

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "platform/system_text.h"

namespace novu::platform {

namespace {

std::atomic<std::atomic<bool>*> g_interruptFlag{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
  if (auto* flag = g_interruptFlag.load()) flag->store(true);
}

// The terminal's settings while a secret is typed, for the signal handler
// that puts them back.
termios g_terminalBefore{};
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_promptActions[std::size(kPromptSignals)];

extern "C" void RestoreTerminalAndEnd(int sig) {
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_terminalBefore);
  // The signal's own way out, now that echo is back.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

Error FlushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return {};
  const int e = errno;
  return Error::Of(e != 0 ? SystemErrorText(e) : std::string(),
                   e == EPIPE ? ErrorCode::kReaderGone : ErrorCode::kOther);
}

void UseUtf8Output() {}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

// Every terminal emulator in use acts on ESC[K.
bool EnableTerminalControls(int fd) { return IsTerminal(fd); }

int TerminalColumns(int fd) {
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

Error ReadSecretFromTerminal(const std::string& prompt, Secret& out) {
  out.Clear();
  termios old{};
  const bool tty = ::tcgetattr(STDIN_FILENO, &old) == 0;
  if (tty) {
    g_terminalBefore = old;
    // Ctrl+C (or another signal that ends the program) at the prompt would
    // leave the terminal without echo for the shell that started us.
    struct sigaction sa {};
    sa.sa_handler = RestoreTerminalAndEnd;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
      ::sigaction(kPromptSignals[i], &sa, &g_promptActions[i]);
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  WriteAll(STDERR_FILENO, prompt);
  bool gotAny = false;
  for (;;) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    gotAny = true;
    if (c == '\n') break;
    out.Append(c);
    c = 0;
  }
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
      ::sigaction(kPromptSignals[i], &g_promptActions[i], nullptr);
  }
  if (!out.empty() && out.View().back() == '\r') out.PopBack();
  if (!gotAny) return Error::Of("no password given");
  return {};
}

void InstallInterruptFlag(std::atomic<bool>* flag) {
  g_interruptFlag.store(flag);
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // Kept for every Ctrl+C, not reset to the default after the first.
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
}

}  // namespace novu::platform

#endif  // !_WIN32
