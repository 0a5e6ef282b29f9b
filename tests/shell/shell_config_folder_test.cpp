// The configuration folder and the error log on the home system, in a
// folder whose name holds accents and blanks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/folders.h"
#include "shell/confdir.h"
#include "shell/errorlog.h"
#include "shell/pictures.h"
#include "support/temp_folder.h"

using namespace novu;
using novu::testing::ReadAll;
using novu::testing::TempFolder;

namespace {

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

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
    EXPECT_EQ(shell::ConfDirFor(org, product).CONFDIR,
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
  shell::ErrorLog& log = shell::initlogs({confdir});
  ASSERT_TRUE(log.Ok()) << log.OpenError().Text();
  shell::initresources({confdir});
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
  // The program's log is never closed; this one is, so that the folder can
  // go (Windows keeps an open file's folder).
  delete &log;
}

}  // namespace
