#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/local_time.h"
#include "platform/system_text.h"
#include "shell/confdir.h"
#include "shell/errorlog.h"
#include "shell/images.h"
#include "shell/pictures.h"
#include "shell/settings.h"
#include "support/environment.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using namespace novu;
using namespace novu::shell;

namespace {

using novu::testing::ReadAll;
using novu::testing::WriteAll;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // A death test's child process runs the whole test again, SetUp
    // included, and must meet the parent's folder: the name comes from the
    // test. The temporary folder is the Wine prefix's own, so no other build
    // shares it.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           (std::string("novu-shell-") + info->test_suite_name() + "." + info->name());
    fs::create_directories(dir_);
#else
    tmp_ = std::make_unique<novu::testing::TempFolder>();
    dir_ = novu::testing::U8Path(tmp_->path());
#endif
  }
  void TearDown() override {
    if (tmp_) {
      tmp_.reset();
      return;
    }
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  std::string Dir() const { return dir_.string() + "/"; }
  std::unique_ptr<novu::testing::TempFolder> tmp_;
  fs::path dir_;
};

const std::regex kLinePattern(
    R"(error: \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ([^ :]+):(\d+): (.*)\n)");

// --- error log -------------------------------------------------------------

using ErrorLogTest = TempDir;

TEST_F(ErrorLogTest, LineCarriesDateTimeCallerAndMessage) {
  ErrorLog log(Dir() + "error.log");
  ASSERT_TRUE(log.Ok()) << log.OpenError().Text();
  const auto before = std::chrono::system_clock::now();
  log.LogFailure("something failed");  // a failure's line: the prefix, then the text
  const unsigned line = __LINE__ - 1;  // the line of the call above, not of LogFailure's body
  log.Log("ends with its own line feed\n");
  log.Log("");

  const std::string text = ReadAll(dir_ / "error.log");
  std::smatch m;
  std::string rest = text;
  ASSERT_TRUE(std::regex_search(rest, m, kLinePattern)) << text;
  EXPECT_EQ(m.position(0), 0);
  EXPECT_EQ(m[1], "shell_test.cpp");  // base name only, no folders
  EXPECT_EQ(m[2], std::to_string(line));
  EXPECT_EQ(m[3], "ERROR  something failed");

  // The date and time are local and current.
  const std::time_t t = std::chrono::system_clock::to_time_t(before);
  const std::tm tm = platform::LocalTime(t);
  char date[48];
  std::snprintf(date, sizeof date, "%04d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  EXPECT_EQ(text.substr(7, 10), date);

  // Three lines exactly: no doubled line feed after the second message, and
  // an empty message still makes a whole line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  EXPECT_NE(text.find(": ends with its own line feed\nerror: "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(": \n")) << text;
}

// A reply or a folder name with a line feed could otherwise write a line of
// its own that reads like the program's.
TEST_F(ErrorLogTest, ControlCharactersInAMessageCannotStartALine) {
  struct Case {
    std::string message, written;
  } cases[] = {
      {"reply: ok\nerror: 2027/01/01 00:00:00 upload.cpp:1: forged",
       "reply: ok\\nerror: 2027/01/01 00:00:00 upload.cpp:1: forged"},
      {"carpeta\r\nfalsa", "carpeta\\r\\nfalsa"},
      {"tab\there, bell\a, esc\x1b[2J, nul" + std::string(1, '\0') + ", del\x7f",
       "tab\\x09here, bell\\x07, esc\\x1B[2J, nul\\x00, del\\x7F"},
      {"Facturación ½ C:\\Users\\Ana", "Facturación ½ C:\\Users\\Ana"},
      {"two at the end\n\n", "two at the end\\n"},
  };
  {
    ErrorLog log(Dir() + "error.log");
    ASSERT_TRUE(log.Ok());
    for (const Case& c : cases) log.Log(c.message);
  }
  std::istringstream in(ReadAll(dir_ / "error.log"));
  std::string line;
  for (const Case& c : cases) {
    ASSERT_TRUE(std::getline(in, line)) << c.written;
    const auto at = line.find(": ", line.find("shell_test.cpp:"));
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_EQ(line.substr(at + 2), c.written);
  }
  EXPECT_FALSE(std::getline(in, line)) << "one line per message: " << line;
}

TEST_F(ErrorLogTest, AppendsToExistingFileAndCreatesWithMode0600) {
#ifdef _WIN32
  GTEST_SKIP()
      << "permission bits and umask are POSIX only; the appending is checked by the Windows cases";
#else
  const mode_t old = umask(0);
  {
    ErrorLog log(Dir() + "error.log");
    log.Log("first");
  }
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat((Dir() + "error.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ErrorLog again(Dir() + "error.log");
  again.Log("second");
  const std::string text = ReadAll(dir_ / "error.log");
  const auto first = text.find(": first\n");
  const auto second = text.find(": second\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
#endif
}

// True when `s` is "dddd/dd/dd hh:mm:ss " (digits where the d and h are).
bool IsDateTimePrefix(std::string_view s) {
  static constexpr std::string_view kForm = "0000/00/00 00:00:00 ";
  if (s.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (kForm[i] == '0' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != kForm[i])
      return false;
  }
  return true;
}

// Eight threads write 10,000 lines each: every line arrives whole, with its
// prefix, date, time and source position, none is lost and none interleaves
// with another (each thread's lines keep their order).
TEST_F(ErrorLogTest, ConcurrentLinesNeverInterleave) {
  ErrorLog log(Dir() + "error.log");
  constexpr int kThreads = 8, kLines = 10000;
  // Long messages make a torn write visible.
  const std::string filler(300, 'x');
  unsigned logLine = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        log.Log("t" + std::to_string(t) + " i" + std::to_string(i) + " " + filler);
      }
    });
  }
  logLine = __LINE__ - 4;  // the Log call above
  for (auto& th : threads) th.join();

  const std::string text = ReadAll(dir_ / "error.log");
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n') << "the last line is whole";
  const std::string source = "shell_test.cpp:" + std::to_string(logLine) + ": ";
  std::vector<int> seen(kThreads, 0);
  int count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    const std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    ASSERT_TRUE(line.starts_with("error: ")) << line.substr(0, 120);
    ASSERT_TRUE(IsDateTimePrefix(line.substr(7, 20))) << line.substr(0, 120);
    ASSERT_EQ(line.substr(27, source.size()), source) << line.substr(0, 120);
    std::string_view msg = line.substr(27 + source.size());
    ASSERT_TRUE(msg.ends_with(" " + filler)) << msg.substr(0, 120);
    msg.remove_suffix(filler.size() + 1);
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(std::string(msg).c_str(), "t%d i%d", &t, &i), 2) << msg;
    ASSERT_EQ("t" + std::to_string(t) + " i" + std::to_string(i), msg);
    ASSERT_TRUE(t >= 0 && t < kThreads) << msg;
    ASSERT_EQ(i, seen[static_cast<std::size_t>(t)])
        << "lines of one thread keep their order: " << msg;
    ++seen[static_cast<std::size_t>(t)];
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(ErrorLogTest, OpenFailureIsReported) {
  ErrorLog log(Dir() + "missing-folder/error.log");
  EXPECT_FALSE(log.Ok());
  EXPECT_THAT(log.OpenError().Text(), ::testing::HasSubstr("missing-folder/error.log"));
  log.Log("goes nowhere");  // must not crash
}

using ErrorLogDeathTest = TempDir;

TEST_F(ErrorLogDeathTest, FatalWritesTheLineAndExitsOne) {
  const std::string path = Dir() + "error.log";
  EXPECT_EXIT(
      {
        ErrorLog log(path);
        log.Fatal("bad line format: missing '='");
      },
      ::testing::ExitedWithCode(1), "");
  const std::string text = ReadAll(path);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, kLinePattern)) << text;
  EXPECT_EQ(m[3], "bad line format: missing '='");
}

#ifdef _WIN32
// GoogleTest's own simple expressions on Windows: no brackets or counts.
constexpr const char* kOpenFailureLine =
    R"(^\d\d\d\d/\d\d/\d\d \d\d:\d\d:\d\d Failed to open log file .*blocker/sub/error\.log)";
#else
constexpr const char* kOpenFailureLine =
    R"(^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Failed to open log file .*blocker/sub/error\.log)";
#endif

TEST_F(ErrorLogDeathTest, InitlogsExitsOneWhenTheLogCannotBeOpened) {
  // A regular file where a folder should be: neither the folder nor the log
  // can be created.
  WriteAll(dir_ / "blocker", "x");
  EXPECT_EXIT(initlogs({Dir() + "blocker/sub/"}), ::testing::ExitedWithCode(1), kOpenFailureLine);
}

TEST_F(ErrorLogTest, InitlogsCreatesMissingFoldersAndOpensTheLogThere) {
  const std::string confdir = Dir() + "a/b/c/";
  ErrorLog& log = initlogs({confdir});
  log.Log("hello");
  EXPECT_THAT(ReadAll(confdir + "error.log"), ::testing::HasSubstr(": hello\n"));
  // The program's log is never closed; this one is, so that the folder can
  // go (Windows keeps an open file's folder).
  delete &log;
}

// --- configuration folder --------------------------------------------------

TEST(ConfigDir, FollowsTheEnvironment) {
#ifdef _WIN32
  GTEST_SKIP()
      << "XDG_CONFIG_HOME and HOME are not read on Windows; see ConfigDir.BelowRoamingAppData";
#else
  struct Case {
    const char* xdg;
    const char* home;
    std::string want;
  };
  const Case cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg/Talvenorex/NOVU Dorvel Uploader/"},
      {"", "/home/u", "/home/u/.config/Talvenorex/NOVU Dorvel Uploader/"},
      {nullptr, "/home/u", "/home/u/.config/Talvenorex/NOVU Dorvel Uploader/"},
      {nullptr, nullptr, ""},
  };
  const novu::testing::SavedEnv savedXdg("XDG_CONFIG_HOME"), savedHome("HOME");
  for (const auto& c : cases) {
    if (c.xdg)
      setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    if (c.home)
      setenv("HOME", c.home, 1);
    else
      unsetenv("HOME");
    EXPECT_EQ(ConfDirFor(kOrganization, kProduct).CONFDIR, c.want)
        << "XDG_CONFIG_HOME=" << (c.xdg ? c.xdg : "(unset)")
        << " HOME=" << (c.home ? c.home : "(unset)");
  }
#endif
}

// --- settings store --------------------------------------------------------

using SettingsTest = TempDir;

TEST_F(SettingsTest, LoadParsesEntries) {
  struct Case {
    const char* name;
    std::string file;
    std::map<std::string, std::pair<std::string, std::string>> want;  // key -> value, date
  };
  const Case cases[] = {
      {"lf and crlf", "b = 2\na=1\r\n", {{"a", {"1", ""}}, {"b", {"2", ""}}}},
      {"no final line feed", "k=v", {{"k", {"v", ""}}}},
      {"date stamp", "k|2021-03-04=v\r\n", {{"k", {"v", "2021-03-04"}}}},
      {"blanks round key, stamp and value",
       "  k |2020-02-29 =  v w \n",
       {{"k", {"v w", "2020-02-29"}}}},
      {"value keeps later '='", "url=a=b\n", {{"url", {"a=b", ""}}}},
      {"empty key and value", "=\n", {{"", {"", ""}}}},
      {"not a real date stays in the key", "k|2021-02-30=v\n", {{"k|2021-02-30", {"v", ""}}}},
      {"29 February of a leap century", "k|2000-02-29=v\n", {{"k", {"v", "2000-02-29"}}}},
      {"no 29 February in other centuries", "k|2100-02-29=v\n", {{"k|2100-02-29", {"v", ""}}}},
      {"no 31 April", "k|2021-04-31=v\n", {{"k|2021-04-31", {"v", ""}}}},
      {"no month 13", "k|2021-13-01=v\n", {{"k|2021-13-01", {"v", ""}}}},
      {"no day 0", "k|2021-12-00=v\n", {{"k|2021-12-00", {"v", ""}}}},
      {"last day of the year", "k|2021-12-31=v\n", {{"k", {"v", "2021-12-31"}}}},
      {"not a date stays in the key", "k|abc=v\n", {{"k|abc", {"v", ""}}}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    WriteAll(dir_ / "settings.ini", c.file);
    Settings s;
    const Error err = s.Load(Dir() + "settings.ini");
    ASSERT_FALSE(err) << c.name << ": " << err.Text();
    std::map<std::string, std::pair<std::string, std::string>> got;
    for (const auto& [k, e] : s.Entries()) got[k] = {e.value, e.date};
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST_F(SettingsTest, LineWithoutEqualsFailsTheLoad) {
  // The line's number goes to the start-up box, which tells the user which
  // line to mend; CR LF and LF count alike.
  const struct {
    const char* file;
    int line;
  } cases[] = {{"a=1\n\nb=2\n", 2},
               {"a=1\nplain\n", 2},
               {"\n", 1},
               {"a=1\r\n\r\n", 2},
               {"a=1\r\nb=2\r\nc=3\r\nlast", 4}};
  for (const auto& c : cases) {
    WriteAll(dir_ / "settings.ini", c.file);
    Settings s;
    int badLine = 0;
    const Error err = s.Load(Dir() + "settings.ini", &badLine);
    ASSERT_TRUE(err) << ::testing::PrintToString(std::string(c.file));
    EXPECT_EQ(err.Text(), "bad line format: missing '='");
    EXPECT_EQ(badLine, c.line) << ::testing::PrintToString(std::string(c.file));
  }
}

TEST_F(SettingsTest, MissingFileIsEmptyAndUnreadableFileFails) {
  Settings s;
  EXPECT_FALSE(s.Load(Dir() + "nothing-here.ini"));
  EXPECT_TRUE(s.Entries().empty());

  // The failure is told in the system's words, as every other one.
  fs::create_directory(dir_ / "a-folder.ini");
  const Error err = s.Load(Dir() + "a-folder.ini");
#ifdef _WIN32
  constexpr int kAccessDenied = 5;  // a folder cannot be opened as a file
  EXPECT_EQ(err.Text(),
            "open " + Dir() + "a-folder.ini: " + platform::SystemErrorText(kAccessDenied));
#else
  EXPECT_EQ(err.Text(), "read " + Dir() + "a-folder.ini: " + platform::SystemErrorText(EISDIR));
#endif
}

TEST_F(SettingsTest, RoundTripSortsKeysAndWritesCrLf) {
  WriteAll(dir_ / "settings.ini", "b = two\nzeta|2019-12-31=z\nA=upper\na = one\nk|x=weird\n");
  Settings s;
  ASSERT_FALSE(s.Load(Dir() + "settings.ini"));
  const std::string out = Dir() + "new/folder/settings.ini";  // the folder does not exist yet
  const Error err = s.Save(out);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(ReadAll(out), "A=upper\r\na=one\r\nb=two\r\nk|x=weird\r\nzeta|2019-12-31=z\r\n");

  Settings back;
  ASSERT_FALSE(back.Load(out));
  ASSERT_EQ(back.Entries().size(), s.Entries().size());
  for (const auto& [k, e] : s.Entries()) {
    ASSERT_TRUE(back.Entries().count(k)) << k;
    EXPECT_EQ(back.Entries().at(k).value, e.value) << k;
    EXPECT_EQ(back.Entries().at(k).date, e.date) << k;
  }
}

TEST_F(SettingsTest, EmptyStoreSavesAnEmptyFile) {
  WriteAll(dir_ / "settings.ini", "stale=1\r\n");
  Settings s;
  ASSERT_FALSE(s.Save(Dir() + "settings.ini"));
  EXPECT_EQ(ReadAll(dir_ / "settings.ini"), "");
}

TEST_F(SettingsTest, SaveFailuresAreReported) {
  Settings s;
  s.Set("k", {"v", ""});
  // A file where the folder should be: the folder cannot be made.
  WriteAll(dir_ / "blocker", "x");
  const Error folder = s.Save(Dir() + "blocker/sub/settings.ini");
  ASSERT_TRUE(folder);
  EXPECT_THAT(folder.Text(), ::testing::StartsWith("mkdir " + Dir() + "blocker/sub: "));
#ifndef _WIN32
  EXPECT_EQ(folder.Text(), "mkdir " + Dir() + "blocker/sub: " + platform::SystemErrorText(ENOTDIR));
#endif
  // No configuration folder at all: there is no file to write.
  EXPECT_TRUE(s.Save(""));
  // A folder in the file's place.
  fs::create_directory(dir_ / "settings.ini");
  EXPECT_TRUE(s.Save(Dir() + "settings.ini"));
  EXPECT_TRUE(fs::is_directory(dir_ / "settings.ini"));
}

// The new settings are written beside the old file and renamed over it: the
// old file is never truncated in place, so a crash mid-write cannot lose it.
// A second name for the old file shows that: it keeps the old bytes.
TEST_F(SettingsTest, SaveReplacesTheFileInsteadOfRewritingIt) {
  WriteAll(dir_ / "settings.ini", "old=1\r\n");
  fs::create_hard_link(dir_ / "settings.ini", dir_ / "old-copy.ini");
  Settings s;
  s.Set("new", {"2", ""});
  const Error err = s.Save(Dir() + "settings.ini");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(ReadAll(dir_ / "settings.ini"), "new=2\r\n");
  EXPECT_EQ(ReadAll(dir_ / "old-copy.ini"), "old=1\r\n");

  // A failed save leaves no temporary file behind.
  fs::remove(dir_ / "settings.ini");
  fs::create_directories(dir_ / "settings.ini" / "inside");
  EXPECT_THAT(s.Save(Dir() + "settings.ini").Text(),
              ::testing::StartsWith("rename " + Dir() + "settings.ini."));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old-copy.ini", "settings.ini"}));
}

// --- pictures --------------------------------------------------------------

struct PngInfo {
  uint32_t width = 0, height = 0;
  int bitDepth = 0, colourType = -1;
  bool hasPalette = false, hasTrns = false, ended = false;
};

uint32_t Be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// Walks the chunks; IHDR must come first and IEND last.
PngInfo ParsePng(const std::string& png) {
  PngInfo info;
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return info;
  size_t pos = 8;
  bool first = true;
  while (pos + 12 <= png.size()) {
    const uint32_t len = Be32(png, pos);
    const std::string type = png.substr(pos + 4, 4);
    if (pos + 12 + len > png.size()) return PngInfo{};
    if (first && type != "IHDR") return PngInfo{};
    first = false;
    if (type == "IHDR") {
      info.width = Be32(png, pos + 8);
      info.height = Be32(png, pos + 12);
      info.bitDepth = uint8_t(png[pos + 16]);
      info.colourType = uint8_t(png[pos + 17]);
    } else if (type == "PLTE") {
      info.hasPalette = true;
    } else if (type == "tRNS") {
      info.hasTrns = true;
    } else if (type == "IEND") {
      info.ended = pos + 12 + len == png.size();
    }
    pos += 12 + len;
  }
  return info;
}

using ResourcesTest = TempDir;

TEST_F(ResourcesTest, WritesThePicturesWithTheirFormats) {
  initresources({Dir()});
  struct Want {
    const char* name;
    size_t fileBytes, base64Chars;
    uint32_t w, h;
    int colourType;  // 6 RGBA, 3 palette
  };
  const Want wants[] = {{"upload.png", 1190, 1588, 30, 30, 6},
                        {"folder.png", 1686, 2248, 30, 30, 3},
                        {"logo.png", 3860, 5148, 199, 70, 3}};
  for (const auto& w : wants) {
    const std::string bytes = ReadAll(dir_ / w.name);
    EXPECT_EQ(bytes, EmbeddedImage(w.name)) << w.name;
    EXPECT_EQ(bytes.size(), w.fileBytes) << w.name;
    const auto* carried =
        std::find_if(std::begin(images::kPictures), std::end(images::kPictures),
                     [&](const images::Picture& p) { return std::string(p.name) == w.name; });
    ASSERT_NE(carried, std::end(images::kPictures)) << w.name;
    EXPECT_EQ(std::strlen(carried->base64), w.base64Chars) << w.name;
    const PngInfo info = ParsePng(bytes);
    EXPECT_TRUE(info.ended) << w.name << " is not a whole PNG";
    EXPECT_EQ(info.width, w.w) << w.name;
    EXPECT_EQ(info.height, w.h) << w.name;
    EXPECT_EQ(info.bitDepth, 8) << w.name;
    EXPECT_EQ(info.colourType, w.colourType) << w.name;
    if (w.colourType == 3) {
      EXPECT_TRUE(info.hasPalette) << w.name;
      EXPECT_TRUE(info.hasTrns) << w.name << " has no transparency";
    }
  }
  EXPECT_EQ(EmbeddedImage("other.png"), "");
}

TEST_F(ResourcesTest, ExistingFilesAreNeverReplaced) {
  WriteAll(dir_ / "folder.png", "the user's own picture");
  WriteAll(dir_ / "logo.png", "");
  initresources({Dir()});
  EXPECT_EQ(ReadAll(dir_ / "folder.png"), "the user's own picture");
  EXPECT_EQ(ReadAll(dir_ / "logo.png"), "");
  EXPECT_EQ(ReadAll(dir_ / "upload.png"), EmbeddedImage("upload.png"));

  // A deleted picture comes back at the next start, and only that one.
  fs::remove(dir_ / "upload.png");
  initresources({Dir()});
  EXPECT_EQ(ReadAll(dir_ / "upload.png"), EmbeddedImage("upload.png"));
  EXPECT_EQ(ReadAll(dir_ / "folder.png"), "the user's own picture");
}

TEST_F(ResourcesTest, UnwritableFolderIsIgnored) {
  initresources({Dir() + "no/such/folder/"});  // must neither throw nor create anything
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

}  // namespace
