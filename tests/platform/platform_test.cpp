// The platform layer on its home system: arguments of a started program,
// opening a file with its program, system error texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/system_text.h"
#include "support/environment.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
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
using novu::testing::WriteAll;

// Waits for the helper's file: the helper runs detached, so its end is an
// event this process can only see through the file it leaves.
bool WaitForFile(const std::string& utf8) {
  return novu::testing::WaitUntil([&] { return std::filesystem::exists(U8Path(utf8)); });
}

#ifndef _WIN32
// StartDetached is POSIX only: on Windows files open through the shell.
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
#endif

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

#ifndef _WIN32
// Children of this process that have ended but were not reaped.
int ZombieChildren() {
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    // Only the processes' folders: /proc/net/stat, say, is a folder.
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadAll(novu::testing::Utf8Of(e.path() / "stat"));
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == getpid() &&
        state == 'Z')
      ++count;
  }
  return count;
}
#endif

// A temporary folder per case, as a path and as the text the layer takes.
class OpenProgramTest : public ::testing::Test {
 protected:
  std::string Dir() const { return t_.path() + "/"; }
  TempFolder t_;
  const std::filesystem::path dir_ = U8Path(t_.path());
};

TEST_F(OpenProgramTest, PassesThePathAsOneArgumentWithoutAShell) {
#ifdef _WIN32
  GTEST_SKIP() << "xdg-open and zombie processes are POSIX only; Windows quoting is checked by "
                  "StartDetached";
#else
  const std::filesystem::path bin = dir_ / "bin";
  std::filesystem::create_directory(bin);
  const std::filesystem::path out = dir_ / "args.txt";
  WriteAll(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + out.string() +
                                 ".tmp'\nmv '" + out.string() + ".tmp' '" + out.string() + "'\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const std::string tricky = Dir() + "a b; touch pwned $(id) 'q'.xml";
  Error err;
  {
    const novu::testing::SavedEnv path("PATH");
    novu::testing::SetEnv("PATH", bin.string() + ":" + path.Old());
    err = platform::OpenWithAssociatedProgram(tricky);
  }
  ASSERT_FALSE(err) << err.Text();

  EXPECT_TRUE(WaitForFile(novu::testing::Utf8Of(out))) << "xdg-open did not write " << out;
  EXPECT_EQ(ReadAll(novu::testing::Utf8Of(out)), "1\n" + tricky + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  // The opener is reaped once it has ended.
  int zombies = 1;
  novu::testing::WaitUntil([&] { return (zombies = ZombieChildren()) == 0; },
                           std::chrono::seconds(2));
  EXPECT_EQ(zombies, 0);
#endif
}

TEST_F(OpenProgramTest, StartFailureCarriesTheSystemText) {
#ifdef _WIN32
  GTEST_SKIP() << "xdg-open in PATH is POSIX only";
#else
  Error err;
  {
    const novu::testing::SavedEnv path("PATH");
    novu::testing::SetEnv("PATH", Dir());  // an empty folder: no opener to be found
    err = platform::OpenWithAssociatedProgram(Dir() + "x.xml");
  }
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "xdg-open: No such file or directory");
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

// The code of a failed read is what callers decide on: a missing settings
// file or PDF twin is normal, anything else there that cannot be read is not,
// and a file over the bound is told apart from both.
TEST(ReadWholeFile, CodeTellsTheFailuresApart) {
  TempFolder t;
  const std::string dir = t.path() + kSep;
  std::ofstream(U8Path(dir + "diez.txt"), std::ios::binary) << "0123456789";
  std::filesystem::create_directory(U8Path(dir + "carpeta"));
  const struct {
    const char* name;
    std::string path;
    std::uint64_t maxBytes;
    ErrorCode want;
  } cases[] = {
      {"missing file", dir + "no hay.xml", 100, ErrorCode::kNotFound},
      {"missing folder on the way", dir + "no hay" + kSep + "a.xml", 100, ErrorCode::kNotFound},
      {"a folder", dir + "carpeta", 100, ErrorCode::kUnreadable},
      {"over the bound", dir + "diez.txt", 9, ErrorCode::kTooLarge},
#ifndef _WIN32
      {"a file on the way", dir + "diez.txt/a.xml", 100, ErrorCode::kPathBroken},
#endif
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    const Error err = platform::ReadWholeFile(c.path, out, c.maxBytes);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.Code(), c.want) << c.name << ": " << err.Text();
    EXPECT_TRUE(out.empty()) << c.name;
  }
  std::string out;
  const Error whole = platform::ReadWholeFile(dir + "diez.txt", out, 10);
  EXPECT_FALSE(whole) << whole.Text();
  EXPECT_EQ(out, "0123456789");
  const Error over = platform::ReadWholeFile(dir + "diez.txt", out, 9);
  EXPECT_EQ(over.Text(), "read " + dir + "diez.txt");
}

// A relative path is taken against the current folder; a full one, or
// nothing, stays as it is.
TEST(AbsolutePath, RelativeTakesTheCurrentFolder) {
  const std::string cwd = novu::testing::Utf8Of(std::filesystem::current_path());
  const std::string here = cwd + (cwd.back() == kSep ? "" : std::string(1, kSep));
#ifdef _WIN32
  const std::string full = "C:\\Facturas 2026\\a.xml";
  const std::string unc = "\\\\servidor\\cfdi\\a.xml";
#else
  const std::string full = "/srv/Facturas 2026/a.xml";
  const std::string unc = "//servidor/cfdi/a.xml";
#endif
  const struct {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {full, full},
      {unc, unc},
      {"a.xml", here + "a.xml"},
      {std::string(".") + kSep + "sub" + kSep + "año.xml", here + "sub" + kSep + "año.xml"},
      {".", cwd},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::AbsolutePath(c.in), c.want) << c.in;
}

#ifdef _WIN32
// A DLL of the right name in the current folder (a download folder, a share
// the user opened a file from) would run inside the program once it loads a
// library by name; after RestrictLibrarySearch only the system's folder and
// the program's own are searched.
TEST(RestrictLibrarySearch, APlantedLibraryInTheCurrentFolderIsNotLoaded) {
  novu::testing::TempFolder cwd;
  std::filesystem::copy_file(U8Path(NOVU_PLANTED_LIBRARY), U8Path(cwd.path()) / "novu_planted.dll");
  const struct {
    const char* how;
    int status;  // 0: loaded
  } cases[] = {{"unrestricted", 0}, {"restricted", 1}};
  for (const auto& c : cases) {
    novu::testing::RunOptions options;
    options.workDir = cwd.path();
    const novu::testing::RunResult r =
        novu::testing::Run(NOVU_LIBRARY_SEARCH_HELPER, {c.how}, std::move(options));
    EXPECT_EQ(r.status, c.status) << c.how;
  }
}
#endif

// The password's one copy: out of core dumps (the kernel marks its pages
// "dd"), zeroed when cleared or replaced, and whole when it outgrows a page.
TEST(Secret, KeptOutOfCoreDumpsAndZeroedWhenCleared) {
  platform::Secret secret;
  secret = "contraseña";
  EXPECT_EQ(secret.View(), "contraseña");
  const char* bytes = secret.View().data();
#ifdef __linux__
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(bytes);
  bool inside = false, found = false, dontDump = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%zx-%zx ", &from, &to) == 2 && line.find(':') > 8) {
      inside = from <= at && at < to;
      found = found || inside;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      dontDump = line.find(" dd") != std::string::npos;
    }
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(dontDump) << "the secret's pages would go into a core dump";
#endif
  secret.Clear();
  EXPECT_TRUE(secret.empty());
  for (std::size_t i = 0; i < std::string_view("contraseña").size(); ++i)
    EXPECT_EQ(bytes[i], '\0') << i;

  // Typed key by key past a page, then replaced by a short one.
  std::string typed;
  for (int i = 0; i < 5000; ++i) {
    secret.Append(static_cast<char>('a' + i % 26));
    typed += static_cast<char>('a' + i % 26);
  }
  EXPECT_EQ(secret.View(), typed);
  secret = "corta";
  EXPECT_EQ(secret.View(), "corta");
}

}  // namespace
