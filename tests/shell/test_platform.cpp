// The platform layer on its home system: arguments of a started program,
// system error texts, the configuration folder and the error log in a folder
// whose name holds accents and blanks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/errorlog.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace novu;
using novu::testing::TempFolder;
using novu::testing::U8Path;

namespace {

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

using novu::testing::ReadAll;

// Waits for the helper's file: the helper runs detached, so its end is an
// event this process can only see through the file it leaves.
bool WaitForFile(const std::string& utf8) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(U8Path(utf8))) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Arguments that a naive quoting would split, merge or change: blanks, double
// quotes, backslashes before a quote and at the end (the end of a quoted
// folder path), an empty argument and accented text.
TEST(StartDetached, ArgumentsArriveExactly) {
  TempFolder t;
  const std::vector<std::string> args = {
      "plain",
      "two words",
      R"(C:\Facturación 2019\Dórvel ñ\)",
      R"(C:\trailing\\)",
      R"(say "hi")",
      R"(\"already\" escaped\")",
      R"(a\\b\c)",
      "",
      "tab\there",
      R"(ends with quote")",
      R"(\\servidor\facturas\A1 b.xml)",
  };
  const std::string out = t.path() + kSep + "recibidos ñ.txt";
  std::vector<std::string> withOut = {out};
  withOut.insert(withOut.end(), args.begin(), args.end());
  const Error err = platform::StartDetached(NOVU_ARGS_HELPER, withOut);
  ASSERT_FALSE(err) << err.Text();
  ASSERT_TRUE(WaitForFile(out)) << "the helper did not write " << out;

  std::string text = ReadAll(out);
  ASSERT_TRUE(text.ends_with("end")) << text;
  text.resize(text.size() - 3);
  std::vector<std::string> got;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      got.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  EXPECT_EQ(got, args);
}

TEST(StartDetached, MissingProgramCarriesTheSystemText) {
  TempFolder t;
  const std::string program = t.path() + kSep + "no existe.exe";
  const Error err = platform::StartDetached(program, {"x"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text().rfind(program + ": ", 0), 0u) << err.Text();
  EXPECT_GT(err.Text().size(), program.size() + 2);
}

#ifdef _WIN32
// The current user's association of a file type with a program, for the
// time of one test.
class FileType {
 public:
  FileType(const std::wstring& extension, const std::wstring& command) : extension_(extension) {
    const std::wstring progId = L"NovuPrueba" + extension;
    ok_ = Set(extension, progId) && Set(progId + L"\\shell\\open\\command", command);
  }
  ~FileType() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, extension_.c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"NovuPrueba" + extension_).c_str());
  }
  bool ok() const { return ok_; }

 private:
  static bool Set(const std::wstring& key, const std::wstring& value) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
      return false;
    const LSTATUS rc =
        RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
  }
  std::wstring extension_;
  bool ok_ = false;
};
#endif

// The shell opens a file with the program registered for its type, handing
// it the path whole (accents and blanks included); a file it cannot open is
// an error in the system's words, which the caller logs.
TEST(OpenWithAssociatedProgram, HandsTheFileToTheProgramOfItsType) {
#ifndef _WIN32
  GTEST_SKIP() << "Windows only: see OpenProgramTest for xdg-open";
#else
  TempFolder t;
  const std::string out = t.path() + kSep + "abierto.txt";
  // The helper's path as Windows writes it: the build names it with "/".
  const std::wstring helper =
      std::filesystem::absolute(U8Path(NOVU_ARGS_HELPER)).make_preferred().wstring();
  FileType type(L".novuprueba", L"\"" + helper + L"\" \"" + U8Path(out).wstring() + L"\" \"%1\"");
  ASSERT_TRUE(type.ok());
  const std::string file = t.path() + kSep + "Facturación 2019 ñ.novuprueba";
  std::ofstream(U8Path(file)) << "x";

  const Error err = platform::OpenWithAssociatedProgram(file);
  ASSERT_FALSE(err) << err.Text();
  ASSERT_TRUE(WaitForFile(out)) << "the program of the file's type did not run";
  EXPECT_EQ(ReadAll(out), file + std::string(1, '\0') + "end");

  const std::string missing = t.path() + kSep + "no existe.novuprueba";
  const Error gone = platform::OpenWithAssociatedProgram(missing);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone.Text(), platform::SystemErrorText(ERROR_FILE_NOT_FOUND));
#endif
}

// "file not found" is 2 both as errno and as a Windows error code.
TEST(SystemErrorText, IsTheUsersTextWithoutTrailingPunctuation) {
  TempFolder t;
  const std::string missing = t.path() + kSep + "no hay.xml";
  std::string content = "stale";
  const Error err = platform::ReadWholeFile(missing, content, 1 << 20);
  ASSERT_TRUE(err);
  EXPECT_TRUE(content.empty());
  const std::string text = platform::SystemErrorText(2);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '.');
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  EXPECT_EQ(err.Text(), "open " + missing + ": " + text);
}

TEST(ConfigDir, BelowRoamingAppData) {
#ifndef _WIN32
  GTEST_SKIP()
      << "the roaming application-data folder is Windows's; see ConfigDir.FollowsTheEnvironment";
#else
  const char* appdata = std::getenv("APPDATA");
  ASSERT_NE(appdata, nullptr);
  EXPECT_EQ(platform::AppDataDir(), appdata);
  const std::pair<const char*, const char*> cases[] = {
      {"Talvenorex", "NOVU Dorvel Uploader"},
      {"Talvenorex", "Dórvel ñ"},
  };
  for (const auto& [org, product] : cases) {
    EXPECT_EQ(shell::ConfigDirFor(org, product),
              std::string(appdata) + "\\" + org + "\\" + product + "\\");
  }
#endif
}

// The whole configuration-folder road in a folder with accents and blanks:
// initlogs makes the folder, the pictures are written there, and the log
// takes lines from several threads and from a second opening, appending.
TEST(ConfigFolder, AccentedFolderHoldsLogAndPictures) {
  TempFolder t;
  const std::string confdir = t.path() + kSep + "Facturación 2019" + kSep + "Dórvel ñ" + kSep;
  shell::ErrorLog& log = shell::initlogs(confdir);
  ASSERT_TRUE(log.Ok()) << log.OpenError().Text();
  shell::initresources(confdir);
  for (const char* picture : {"upload.png", "folder.png", "logo.png"})
    EXPECT_TRUE(ReadAll(confdir + picture).starts_with("\x89PNG")) << picture;

  constexpr int kThreads = 6, kLines = 50;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&log, i] {
      for (int n = 0; n < kLines; ++n)
        log.Log("hilo " + std::to_string(i) + " línea " + std::string(200, 'x'));
    });
  for (auto& th : threads) th.join();
  {
    shell::ErrorLog second(confdir + "error.log");
    ASSERT_TRUE(second.Ok()) << second.OpenError().Text();
    second.Log("segunda apertura");
  }
  const std::string text = ReadAll(confdir + "error.log");
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_EQ(line.rfind("error: ", 0), 0u) << line.substr(0, 80);
  }
  EXPECT_EQ(count, kThreads * kLines + 1);
  EXPECT_TRUE(text.ends_with(": segunda apertura\n"))
      << text.substr(text.size() > 80 ? text.size() - 80 : 0);
  // The process's log is never closed; this one is, so that the folder can
  // go (Windows keeps an open file's folder).
  shell::SetLogError(nullptr);
  delete &log;
}

}  // namespace
