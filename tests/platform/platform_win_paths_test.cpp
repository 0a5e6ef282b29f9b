// The form in which Windows gets every path (extended-length, "\\?\"), and
// which reparse points count as links. The rules themselves are plain text
// and numbers, checked on every system; the full conversion goes through the
// system's own resolution and is checked on Windows (under Wine).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win_paths.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace novu::platform;

namespace {

TEST(ExtendedLengthPath, PrefixesFullPathsAndLeavesTheRest) {
  const std::wstring deep = L"C:\\" + std::wstring(300, L'a') + L"\\b.xml";
  const struct {
    std::wstring in;
    std::wstring want;
  } cases[] = {
      {L"C:\\facturas\\a.xml", L"\\\\?\\C:\\facturas\\a.xml"},
      {L"c:\\", L"\\\\?\\c:\\"},
      {L"C:\\Facturación 2019\\Dórvel ñ.xml", L"\\\\?\\C:\\Facturación 2019\\Dórvel ñ.xml"},
      {deep, L"\\\\?\\" + deep},
      // Names that only look like steps are names.
      {L"C:\\a\\...\\.b\\b..", L"\\\\?\\C:\\a\\...\\.b\\b.."},
      // Network shares take the UNC form; a server without a share is no folder.
      {L"\\\\servidor\\facturas\\2019\\a.xml", L"\\\\?\\UNC\\servidor\\facturas\\2019\\a.xml"},
      {L"\\\\servidor\\facturas", L"\\\\?\\UNC\\servidor\\facturas"},
      {L"\\\\servidor", L"\\\\servidor"},
      {L"\\\\servidor\\", L"\\\\servidor\\"},
      // Already in the system's own forms.
      {L"\\\\?\\C:\\a", L"\\\\?\\C:\\a"},
      {L"\\\\?\\UNC\\servidor\\facturas", L"\\\\?\\UNC\\servidor\\facturas"},
      {L"\\\\.\\NUL", L"\\\\.\\NUL"},
      {L"\\??\\C:\\a", L"\\??\\C:\\a"},
      // Not yet resolved: the prefix would make the system take these
      // literally, so they are left for the caller to resolve.
      {L"facturas\\a.xml", L"facturas\\a.xml"},
      {L"\\facturas", L"\\facturas"},
      {L"C:facturas", L"C:facturas"},
      {L"C:/facturas/a.xml", L"C:/facturas/a.xml"},
      {L"C:\\a\\.\\b", L"C:\\a\\.\\b"},
      {L"C:\\a\\..\\b", L"C:\\a\\..\\b"},
      {L"C:\\a\\..", L"C:\\a\\.."},
      {L"//servidor/facturas", L"//servidor/facturas"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtendedLengthPath(c.in), c.want) << std::string(c.in.begin(), c.in.end());
  }
}

// winnt.h's values, so that the table reads the same on every system.
constexpr std::uint32_t kReadOnly = 0x1, kHidden = 0x2, kDirectory = 0x10, kArchive = 0x20,
                        kReparse = 0x400, kOffline = 0x1000, kRecallOnOpen = 0x40000,
                        kRecallOnDataAccess = 0x400000;
constexpr std::uint32_t kTagMountPoint = 0xA0000003, kTagSymlink = 0xA000000C,
                        kTagDedup = 0x80000013, kTagCloud = 0x9000001A, kTagCloud3 = 0x9000301A,
                        kTagOneDrive = 0x80000021, kTagAppExecLink = 0x8000001B,
                        kTagWci = 0x80000018, kTagAfUnix = 0x80000023;

TEST(WindowsEntryKind, OnlyNameSurrogatesAreLinks) {
  const struct {
    const char* what;
    std::uint32_t attributes, tag;
    EntryKind want;
  } cases[] = {
      {"file", kArchive, 0, EntryKind::kFile},
      {"read-only hidden file", kReadOnly | kHidden, 0, EntryKind::kFile},
      {"folder", kDirectory, 0, EntryKind::kFolder},
      {"symbolic link to a file", kArchive | kReparse, kTagSymlink, EntryKind::kOther},
      {"symbolic link to a folder", kDirectory | kReparse, kTagSymlink, EntryKind::kOther},
      {"junction or mount point", kDirectory | kReparse, kTagMountPoint, EntryKind::kOther},
      {"deduplicated file", kArchive | kReparse, kTagDedup, EntryKind::kFile},
      {"cloud placeholder file", kArchive | kReparse | kOffline | kRecallOnDataAccess, kTagCloud,
       EntryKind::kFile},
      {"cloud placeholder folder", kDirectory | kReparse | kRecallOnOpen, kTagCloud3,
       EntryKind::kFolder},
      {"synced folder", kDirectory | kReparse, kTagOneDrive, EntryKind::kFolder},
      {"container-layered folder", kDirectory | kReparse, kTagWci, EntryKind::kFolder},
      {"app execution alias", kArchive | kReparse, kTagAppExecLink, EntryKind::kFile},
      {"socket", kArchive | kReparse, kTagAfUnix, EntryKind::kFile},
      // A tag left over without the attribute that says it applies.
      {"stale tag on a folder", kDirectory, kTagSymlink, EntryKind::kFolder},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsEntryKind(c.attributes, c.tag), c.want) << c.what;
}

#ifdef _WIN32
std::wstring CurrentFolder() {
  std::wstring cwd(32768, L'\0');
  cwd.resize(GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
  return cwd;
}

std::string Utf8(const std::wstring& w) {
  std::string s(
      static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()),
                                              nullptr, 0, nullptr, nullptr)),
      '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(),
                      static_cast<int>(s.size()), nullptr, nullptr);
  return s;
}
#endif

// What the file functions are handed for each spelling a user or a listing
// may give: the system's own resolution of "/", "." and ".." and of relative
// paths, then the prefix, at any length. MAX_PATH (260 with its null) is
// where the plain form stops working.
TEST(SystemPath, IsTheResolvedExtendedForm) {
#ifndef _WIN32
  GTEST_SKIP() << "Windows only: the system's resolution of a Windows path";
#else
  const std::wstring cwd = CurrentFolder();
  ASSERT_GE(cwd.size(), 3u);
  ASSERT_EQ(cwd[1], L':') << "the tests run in a folder on a drive";
  const std::wstring drive = cwd.substr(0, 2);
  const std::wstring here = cwd.back() == L'\\' ? cwd : cwd + L'\\';
  const auto named = [](std::size_t total, const std::wstring& head) {
    // `head` + "\" + a name: `total` characters in all.
    return head + L'\\' + std::wstring(total - head.size() - 1, L'n');
  };
  const std::wstring at259 = named(259, L"C:\\facturas");
  const std::wstring at260 = named(260, L"C:\\facturas");
  const std::wstring relative260 = std::wstring(260, L'r');
  const struct {
    std::wstring in;
    std::wstring want;
  } cases[] = {
      {L"C:\\facturas\\a.xml", L"\\\\?\\C:\\facturas\\a.xml"},
      {L"C:\\", L"\\\\?\\C:\\"},
      {L"C:/facturas/2019/a.xml", L"\\\\?\\C:\\facturas\\2019\\a.xml"},
      {L"C:\\facturas\\.\\2019\\..\\sub\\a.xml", L"\\\\?\\C:\\facturas\\sub\\a.xml"},
      {L"C:\\facturas\\..\\..\\a.xml", L"\\\\?\\C:\\a.xml"},
      {L"C:\\facturas\\", L"\\\\?\\C:\\facturas\\"},
      {L"\\\\servidor\\facturas\\2019\\a.xml", L"\\\\?\\UNC\\servidor\\facturas\\2019\\a.xml"},
      {L"//servidor/facturas/./2019/../a.xml", L"\\\\?\\UNC\\servidor\\facturas\\a.xml"},
      {L"\\\\?\\C:\\facturas\\.\\a.xml", L"\\\\?\\C:\\facturas\\.\\a.xml"},
      {L"a.xml", L"\\\\?\\" + here + L"a.xml"},
      {L".\\sub\\..\\a.xml", L"\\\\?\\" + here + L"a.xml"},
      {L"sub/a.xml", L"\\\\?\\" + here + L"sub\\a.xml"},
      {drive + L"a.xml", L"\\\\?\\" + here + L"a.xml"},
      {L"\\facturas\\a.xml", L"\\\\?\\" + drive + L"\\facturas\\a.xml"},
      {L"Facturación 2019\\Dórvel ñ.xml", L"\\\\?\\" + here + L"Facturación 2019\\Dórvel ñ.xml"},
      {at259, L"\\\\?\\" + at259},
      {at260, L"\\\\?\\" + at260},
      {named(400, L"C:\\facturas"), L"\\\\?\\" + named(400, L"C:\\facturas")},
      {relative260, L"\\\\?\\" + here + relative260},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(SystemPath(Utf8(c.in))), Utf8(c.want)) << Utf8(c.in);
#endif
}

}  // namespace
