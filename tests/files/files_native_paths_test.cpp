// Paths on each system's own terms: Windows path cleaning (lexical, so
// checked everywhere), and scans and loads of folders whose names hold
// accents and blanks, run natively (under Wine for the Windows build).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/load.h"
#include "files/paths.h"
#include "files/scan.h"
#include "support/file_fixtures.h"
#include "support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace novu::files;
using novu::testing::ListScan;
using novu::testing::ScanList;
using novu::testing::TempFolder;

namespace {

constexpr char kSep = kNativePathStyle == PathStyle::kWindows ? '\\' : '/';
constexpr bool kWindows = kNativePathStyle == PathStyle::kWindows;

TEST(WindowsPaths, CleaningKeepsDrivesAndNetworkShares) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(C:\facturas\sub.xml)", R"(C:\facturas\sub.xml)"},
      {"C:/facturas//2019/", R"(C:\facturas\2019)"},
      {R"(C:\facturas\.\2019\..\sub\)", R"(C:\facturas\sub)"},
      {R"(C:\)", R"(C:\)"},
      {"C:/", R"(C:\)"},
      {R"(C:\..\..)", R"(C:\)"},
      {R"(C:facturas\..\2019)", "C:2019"},
      {"C:", "C:."},
      {R"(C:..\x)", R"(C:..\x)"},
      {R"(\\servidor\facturas\2019)", R"(\\servidor\facturas\2019)"},
      {"//servidor/facturas/2019/", R"(\\servidor\facturas\2019)"},
      {R"(\\servidor\facturas\..\..\x)", R"(\\servidor\facturas\x)"},
      {R"(\\servidor\facturas\)", R"(\\servidor\facturas)"},
      {R"(\\servidor\\facturas\\2019)", R"(\\servidor\facturas\2019)"},
      {R"(\\servidor)", R"(\\servidor)"},
      {R"(\\servidor\)", R"(\\servidor)"},
      {R"(\facturas\\2019)", R"(\facturas\2019)"},
      {R"(a\.\b\..\c)", R"(a\c)"},
      {R"(..\a/../..)", R"(..\..)"},
      {"", "."},
      {R"(Facturación 2019\Dórvel ñ\)", R"(Facturación 2019\Dórvel ñ)"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in, PathStyle::kWindows), want) << in;
}

TEST(WindowsPaths, JoiningSplittingAndExtensions) {
  const struct {
    const char* dir;
    const char* name;
    const char* want;
  } joins[] = {
      {R"(C:\)", "x.xml", R"(C:\x.xml)"},
      {R"(C:\facturas)", "x.xml", R"(C:\facturas\x.xml)"},
      {"C:.", "x.xml", "C:x.xml"},
      {R"(\\servidor\facturas)", "x.xml", R"(\\servidor\facturas\x.xml)"},
      {".", "x.xml", "x.xml"},
  };
  for (const auto& j : joins)
    EXPECT_EQ(JoinPath(j.dir, j.name, PathStyle::kWindows), j.want) << j.dir;

  EXPECT_EQ(LastSeparator(R"(C:\a/b\c.xml)", PathStyle::kWindows), 6u);
  EXPECT_EQ(LastSeparator("C:/a\\b/c.xml", PathStyle::kWindows), 6u);
  EXPECT_EQ(LastSeparator(R"(a\b.xml)", PathStyle::kPosix), std::string::npos);
  EXPECT_EQ(Extension(R"(dir.v2\name)", PathStyle::kWindows), "");
  EXPECT_EQ(Extension(R"(dir.v2\name)", PathStyle::kPosix), R"(.v2\name)");
  EXPECT_EQ(Extension(R"(C:\d\a.b.XML)", PathStyle::kWindows), ".XML");
}

std::vector<std::string> SortedPaths(const std::vector<ScanList::Entry>& list) {
  std::vector<std::string> out;
  for (const auto& f : list) out.push_back(f.Path);
  std::sort(out.begin(), out.end());
  return out;
}

// The rows of a folder whose names hold accents and blanks, and a subfolder
// "sub" beside a file "sub.xml": in byte order "sub.xml" comes first, since
// "." sorts before either separator.
TEST(NativeScan, AccentedNamesBlanksAndSubfolderOrder) {
  TempFolder t;
  const std::string base = "Facturación 2019/Dórvel ñ";
  t.Write(base + "/sub/x.xml", std::string(2048, 'x'));
  t.Write(base + "/sub.xml", "<a/>");
  t.Write(base + "/con blanco á.XML", "<a/>");
  t.Write(base + "/Ñandú.pdf", "pdf");
  t.Write(base + "/vacío.xml", "");
  const std::string root = t.path() + kSep + "Facturación 2019" + kSep + "Dórvel ñ";

  // Every spelling of the root the user may type gives rows in native form.
  std::vector<std::string> roots = {root, root + kSep};
  if (kWindows) {
    std::string slashed = root;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    roots.push_back(slashed);
    roots.push_back(slashed + "/");
  }
  for (const std::string& r : roots) {
    const ScanList scan = ListScan(r);
    ASSERT_FALSE(scan.err) << scan.err.Text();
    const std::vector<std::string> want = {root + kSep + "con blanco á.XML",
                                           root + kSep + "sub.xml",
                                           root + kSep + "sub" + kSep + "x.xml"};
    EXPECT_EQ(SortedPaths(scan.value), want) << r;
    ASSERT_EQ(scan.value.size(), 3u);
    for (const auto& f : scan.value) {
      if (f.Path.ends_with("x.xml")) {
        EXPECT_EQ(f.Size, 2);
      }
    }
  }
}

#ifdef _WIN32
// Marks `path` with the attributes `add`, and says whether the system kept
// them (Wine keeps them in an extended attribute of the Linux file).
bool Mark(const std::string& path, DWORD add) {
  const std::wstring w = novu::testing::U8Path(path).wstring();
  const DWORD before = GetFileAttributesW(w.c_str());
  if (before == INVALID_FILE_ATTRIBUTES || !SetFileAttributesW(w.c_str(), before | add))
    return false;
  return (GetFileAttributesW(w.c_str()) & add) == add;
}
#endif

// A drive's recycle bin and "System Volume Information" are marked hidden and
// system: neither they nor anything so marked is walked or listed. Hidden or
// system alone is the user's own choice and is listed. A folder so marked
// that the user chooses as the root is walked all the same.
TEST(NativeScan, HiddenSystemEntriesAreLeftOut) {
#ifndef _WIN32
  GTEST_SKIP() << "Windows only: POSIX has no hidden or system attribute";
#else
  TempFolder t;
  t.Write("a.xml", "<a/>");
  t.Write("$RECYCLE.BIN/S-1-5-21-1/$RABC123.xml", "<borrado/>");
  t.Write("System Volume Information/x.xml", "<x/>");
  t.Write("oculto.xml", "<o/>");
  t.Write("sistema.xml", "<s/>");
  t.Write("ambos.xml", "<b/>");
  t.Write("sub/ambos.xml", "<b/>");
  t.Write("sub/b.xml", "<b/>");
  constexpr DWORD kBoth = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(Mark(t / "$RECYCLE.BIN", kBoth));
  ASSERT_TRUE(Mark(t / "System Volume Information", kBoth));
  ASSERT_TRUE(Mark(t / "oculto.xml", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(Mark(t / "sistema.xml", FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(Mark(t / "ambos.xml", kBoth));
  ASSERT_TRUE(Mark(t / "sub/ambos.xml", kBoth));

  ScanList scan = ListScan(t.path());
  ASSERT_FALSE(scan.err) << scan.err.Text();
  EXPECT_EQ(SortedPaths(scan.value),
            (std::vector<std::string>{t / "a.xml", t / "oculto.xml", t / "sistema.xml",
                                      t / "sub/b.xml"}));

  scan = ListScan(t / "$RECYCLE.BIN");
  ASSERT_FALSE(scan.err) << scan.err.Text();
  EXPECT_EQ(SortedPaths(scan.value),
            (std::vector<std::string>{t / "$RECYCLE.BIN/S-1-5-21-1/$RABC123.xml"}));

  // Unmarked, so that the folder can go.
  for (const char* rel :
       {"$RECYCLE.BIN", "System Volume Information", "ambos.xml", "sub/ambos.xml"})
    SetFileAttributesW(novu::testing::U8Path(t / rel).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
}

TEST(NativeScan, MissingRootNamesThePathWithTheSystemText) {
  TempFolder t;
  const std::string root = t.path() + kSep + "no está";
  const ScanList scan = ListScan(root);
  ASSERT_TRUE(scan.err);
  EXPECT_TRUE(scan.value.empty());
  const std::string prefix = "stat " + root + ": ";
  EXPECT_EQ(scan.err.Text().substr(0, prefix.size()), prefix);
  EXPECT_GT(scan.err.Text().size(), prefix.size());
}

// The twin is found through whichever separator the XML file's path uses;
// on POSIX a backslash is part of a name, so only "/" counts there.
TEST(NativeLoad, PdfTwinWithAccentedNameThroughEitherSeparator) {
  TempFolder t;
  t.Write("Facturación 2019/Dórvel ñ.xml", "<x/>");
  t.Write("Facturación 2019/Dórvel ñ.pdf", "%PDF-1.4 twin");
  t.Write("Facturación 2019/sin gemelo.xml", "<y/>");
  const std::string dir = t.path() + kSep + "Facturación 2019";
  std::vector<char> seps = {kSep};
  if (kWindows) seps.push_back('/');
  for (const char sep : seps) {
    const LoadResult withTwin = GetFile(dir + sep + "Dórvel ñ.xml");
    ASSERT_FALSE(withTwin.err) << withTwin.err.Text();
    EXPECT_EQ(withTwin.value.Name, "Dórvel ñ") << sep;
    EXPECT_EQ(withTwin.value.Xml, "<x/>");
    ASSERT_TRUE(withTwin.value.Pdf.has_value()) << sep;
    EXPECT_EQ(*withTwin.value.Pdf, "%PDF-1.4 twin");

    const LoadResult alone = GetFile(dir + sep + "sin gemelo.xml");
    ASSERT_FALSE(alone.err) << alone.err.Text();
    EXPECT_EQ(alone.value.Name, "sin gemelo");
    EXPECT_FALSE(alone.value.Pdf.has_value()) << sep;
  }

  const std::string gone = dir + kSep + "borrado.xml";
  const LoadResult missing = GetFile(gone);
  ASSERT_TRUE(missing.err);
  EXPECT_EQ(missing.value.Name, "borrado");
  EXPECT_EQ(missing.err.Text().rfind("open " + gone + ": ", 0), 0u) << missing.err.Text();
}

// A twin that is there but cannot be read fails the load on every system,
// naming the PDF: a folder of that name, and on Windows a file that another
// program holds open without sharing it (a PDF viewer that locks it).
TEST(NativeLoad, ATwinThatCannotBeReadFailsTheLoad) {
  TempFolder t;
  t.Write("Pólizas/carpeta.xml", "<x/>");
  t.Write("Pólizas/carpeta.pdf/dentro.txt", "no es un PDF");
  const std::string dir = t.path() + kSep + "Pólizas";
  LoadResult r = GetFile(dir + kSep + "carpeta.xml");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.Text().rfind(kUnreadableTwin, 0), 0u) << r.err.Text();
  EXPECT_NE(r.err.Text().find(dir + kSep + "carpeta.pdf"), std::string::npos) << r.err.Text();
  EXPECT_TRUE(r.value.Xml.empty());
  EXPECT_FALSE(r.value.Pdf);
#ifdef _WIN32
  t.Write("Pólizas/abierto.xml", "<x/>");
  const std::string held = t.Write("Pólizas/abierto.pdf", "%PDF");
  HANDLE h = CreateFileW(novu::testing::U8Path(held).wstring().c_str(), GENERIC_READ, 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  r = GetFile(dir + kSep + "abierto.xml");
  CloseHandle(h);
  ASSERT_TRUE(r.err) << "a PDF held by another program was taken for a missing one";
  EXPECT_NE(r.err.Text().find(held), std::string::npos) << r.err.Text();
#endif
}

}  // namespace
