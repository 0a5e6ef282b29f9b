// dorvel-cli.exe on the console of the program that started it, as from a
// command prompt: the code pages it switches to UTF-8, and the input mode of
// its password prompt, are as they were once it has ended, also when Ctrl+C
// ends it. Runs through tests/support/with-console.sh, which gives this
// program a console under Wine.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

#include "support/temp_folder.h"

namespace {

std::wstring Widen(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The console's state as the shell would find it.
HANDLE ConsoleInput() {
  return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}
DWORD InputMode() {
  HANDLE in = ConsoleInput();
  DWORD mode = 0;
  GetConsoleMode(in, &mode);
  CloseHandle(in);
  return mode;
}

// Ctrl+C reaches this program too; it only watches.
BOOL WINAPI IgnoreCtrlC(DWORD type) { return type == CTRL_C_EVENT; }

// dorvel-cli with `args` on this program's console: its standard streams
// are the console's, as when a user runs it.
class CliOnConsole {
 public:
  explicit CliOnConsole(const std::string& args) {
    std::wstring cmd = L"\"" + Widen(DORVEL_CLI) + L"\" " + Widen(args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &si, &pi_) != 0;
  }
  ~CliOnConsole() {
    if (!started_) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 1);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  CliOnConsole(const CliOnConsole&) = delete;
  CliOnConsole& operator=(const CliOnConsole&) = delete;

  bool started() const { return started_; }
  bool Ended() const { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0; }
  bool Wait() const { return WaitForSingleObject(pi_.hProcess, 60000) == WAIT_OBJECT_0; }

  // Waits until `done` holds or the program has ended, whichever comes
  // first. The console tells nobody of a change to its code page or mode, so
  // `done` is asked again each time a short wait for the program's end runs
  // out. False if neither happens within a minute, which only a broken run
  // explains.
  bool WaitUntil(const std::function<bool()>& done) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (WaitForSingleObject(pi_.hProcess, 10) == WAIT_OBJECT_0) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION pi_{};
};

// Types Ctrl+C on the console, as the user would.
bool PressCtrlC() {
  INPUT_RECORD keys[2]{};
  for (int i = 0; i < 2; ++i) {
    keys[i].EventType = KEY_EVENT;
    KEY_EVENT_RECORD& k = keys[i].Event.KeyEvent;
    k.bKeyDown = i == 0;
    k.wRepeatCount = 1;
    k.wVirtualKeyCode = 'C';
    k.uChar.UnicodeChar = 3;
    k.dwControlKeyState = LEFT_CTRL_PRESSED;
  }
  HANDLE in = ConsoleInput();
  DWORD written = 0;
  const bool ok = WriteConsoleInputW(in, keys, 2, &written) && written == 2;
  CloseHandle(in);
  return ok;
}

class CliConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(GetConsoleOutputCP(), 0u)
        << "no console: this test runs through tests/support/with-console.sh";
    savedOutput_ = GetConsoleOutputCP();
    savedInput_ = GetConsoleCP();
    // Code pages of a Spanish Windows console, neither of them UTF-8.
    ASSERT_TRUE(SetConsoleOutputCP(850));
    ASSERT_TRUE(SetConsoleCP(1252));
    SetConsoleCtrlHandler(IgnoreCtrlC, TRUE);
  }
  void TearDown() override {
    SetConsoleCtrlHandler(IgnoreCtrlC, FALSE);
    SetConsoleOutputCP(savedOutput_);
    SetConsoleCP(savedInput_);
  }

  novu::testing::TempFolder tmp_;
  UINT savedOutput_ = 0, savedInput_ = 0;
};

TEST_F(CliConsole, CodePagesAreBackAfterTheProgramEnds) {
  CliOnConsole cli("--version");
  ASSERT_TRUE(cli.started());
  ASSERT_TRUE(cli.Wait());
  EXPECT_EQ(GetConsoleOutputCP(), 850u);
  EXPECT_EQ(GetConsoleCP(), 1252u);
}

// Ctrl+C at the password prompt ends the program at once, through the
// system's own handler, which runs no exit code of the program's.
TEST_F(CliConsole, CtrlCAtThePasswordPromptLeavesTheConsoleAsItWas) {
  const DWORD mode = InputMode();
  ASSERT_TRUE(mode & ENABLE_ECHO_INPUT);
  CliOnConsole cli("upload --server http://127.0.0.1:9 --user demo@novu.mx " + tmp_.path());
  ASSERT_TRUE(cli.started());
  // Output in UTF-8 while it runs, and the prompt reads without echo.
  ASSERT_TRUE(cli.WaitUntil([] { return GetConsoleOutputCP() == CP_UTF8; }));
  ASSERT_TRUE(cli.WaitUntil([] { return !(InputMode() & ENABLE_ECHO_INPUT); }));
  ASSERT_FALSE(cli.Ended()) << "dorvel-cli ended before it was interrupted";

  ASSERT_TRUE(PressCtrlC());
  ASSERT_TRUE(cli.Wait());
  EXPECT_EQ(GetConsoleOutputCP(), 850u);
  EXPECT_EQ(GetConsoleCP(), 1252u);
  EXPECT_EQ(InputMode(), mode);
}

}  // namespace
