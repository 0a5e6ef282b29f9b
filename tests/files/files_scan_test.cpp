/*
 * Runs the folder scan against real temporary trees and checks the path helpers it relies on. Scan
 * tests build a TempFolder, call ListScan and compare path and size pairs, taken out by RowsOf,
 * with the expected rows. The error is checked apart from the rows, because a walk that fails
 * still hands back what it had found. One test needs permissions to bind, so its check goes
 * through AsUnprivilegedUser, which may run it in a forked child. The Paths tests compare strings
 * only and touch no disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/load.h"
#include "files/paths.h"
#include "files/scan.h"
#include "support/file_fixtures.h"

namespace novu::files {
namespace {

using novu::testing::ListScan;
using novu::testing::ScanList;
using novu::testing::TempFolder;
using Rows = std::vector<std::pair<std::string, std::int64_t>>;  // {path, KB}

// Keeps the order of the scan, so comparing the result also checks the visiting order unless the
// caller sorts it first.
Rows RowsOf(const std::vector<ScanList::Entry>& list) {
  Rows rows;
  for (const ScanList::Entry& f : list) rows.emplace_back(f.Path, f.Size);
  return rows;
}

// Sizes are whole KB rounded down: 300 bytes give 0 and 2048 give 2. A row of 0 KB is therefore
// not an empty file, and emptiness has to be judged by bytes.
TEST(GetFiles, ListsNonEmptyXmlFilesWithTheirSizeInKb) {
  TempFolder t;
  t.Write("b.XML", std::string(300, 'x'));
  t.Write("a.xml", "");
  t.Write("c.txt", "text");
  t.Write("sub/x.xml", std::string(2048, 'x'));
  t.Write("sub/vacio.XML", "");
  t.Write("vacio.txt", "");
  const ScanList scan = ListScan(t.path());
  EXPECT_FALSE(scan.err) << scan.err.Text();
  EXPECT_EQ(RowsOf(scan.value), (Rows{{t / "b.XML", 0}, {t / "sub/x.xml", 2}}));
  // The empty XML files are no rows, but they are counted; other empty
  // files are not.
  EXPECT_EQ(scan.emptyXml, 2u);
  EXPECT_EQ(ListScan(t / "a.xml").emptyXml, 1u) << "a root that is an empty XML file";
  EXPECT_EQ(ListScan(t / "b.XML").emptyXml, 0u);
}

// Only the text from the last dot counts, in either case: "a.b.xml" is listed, "a1.xml.bak" is
// not, and "xml" has no dot at all.
TEST(GetFiles, ExtensionRules) {
  TempFolder t;
  const struct {
    const char* name;
    bool listed;
  } cases[] = {
      {"A1.XML", true},      {"a1.Xml", true},   {"a.b.xml", true}, {".xml", true},
      {"a1.xml.bak", false}, {"a1.xmlx", false}, {"a1", false},     {"a1.xm", false},
      {"xml", false},        {"a1.pdf", false},
  };
  Rows want;
  for (const auto& c : cases) {
    t.Write(c.name, "<x/>");
    if (c.listed) want.emplace_back(t / c.name, 0);
  }
  t.Write("old.xml/inside.xml", "<x/>");  // a folder named like a candidate is searched, not listed
  want.emplace_back(t / "old.xml/inside.xml", 0);
  // Both sides are sorted because this test is about which files are listed, not their order.
  std::sort(want.begin(), want.end());
  ScanList scan = ListScan(t.path());
  ASSERT_FALSE(scan.err) << scan.err.Text();
  Rows got = RowsOf(scan.value);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

// Names are compared byte by byte within each folder: 'B' (0x42), '_' (0x5F), 'a' (0x61), with
// 0xC3 last, so bytes count as unsigned. "a10" precedes "a2" because '1' is below '2'. The folder
// "sub" sorts before the file "sub.xml", so its contents come first; sorting whole paths would
// reverse them, as '.' (0x2E) is below '/' (0x2F).
TEST(GetFiles, VisitsEntriesInByteOrderFoldersBeforeTheirContents) {
  TempFolder t;
  for (const char* rel : {"a2.xml", "a10.xml", "B.xml", "b.xml", "sub.xml", "sub/z.xml",
                          "sub/deeper/y.xml", "sub/a.xml", "\xC3\xA9.xml", "_.xml"}) {
    t.Write(rel, "<x/>");
  }
  const ScanList scan = ListScan(t.path());
  ASSERT_FALSE(scan.err) << scan.err.Text();
  std::vector<std::string> got;
  // The extra 1 drops the slash after the root.
  for (const ScanList::Entry& f : scan.value) got.push_back(f.Path.substr(t.path().size() + 1));
  EXPECT_EQ(got,
            (std::vector<std::string>{"B.xml", "_.xml", "a10.xml", "a2.xml", "b.xml", "sub/a.xml",
                                      "sub/deeper/y.xml", "sub/z.xml", "sub.xml", "\xC3\xA9.xml"}));
}

TEST(GetFiles, DoesNotFollowSymbolicLinks) {
  TempFolder t;
  TempFolder elsewhere;
  elsewhere.Write("far.xml", "<x/>");
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (t / "linkdir").c_str()), 0);
  ASSERT_EQ(::symlink((elsewhere / "far.xml").c_str(), (t / "link.txt").c_str()), 0);
  // Named like an invoice, and to one: still a link, neither listed nor read.
  ASSERT_EQ(::symlink((elsewhere / "far.xml").c_str(), (t / "link.xml").c_str()), 0);
  // The target is never created, yet the walk must end without an error, so a broken link below
  // the root is not a failure.
  ASSERT_EQ(::symlink((t / "gone.xml").c_str(), (t / "dangling.xml").c_str()), 0);
  // A FIFO is neither a regular file nor a folder. A plain open for reading would block until a
  // writer came, so a scan that opened it could hang here.
  ASSERT_EQ(::mkfifo((t / "pipe.xml").c_str(), 0600), 0);
  t.Write("real.xml", "<x/>");
  const ScanList scan = ListScan(t.path());
  ASSERT_FALSE(scan.err) << scan.err.Text();
  EXPECT_EQ(RowsOf(scan.value), (Rows{{t / "real.xml", 0}}));
}

// The chosen root is followed when it is a link, however it is spelled, to
// a folder or to a file; links below it stay unfollowed.
TEST(GetFiles, RootLinkIsAlwaysFollowed) {
  TempFolder t;
  t.Write("real/a.xml", "<x/>");
  t.Write("real/sub/b.xml", std::string(3000, 'x'));
  TempFolder elsewhere;
  elsewhere.Write("far.xml", "<x/>");
  // Lies below the root in the folder cases, so far.xml must appear in none of their rows.
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (t / "real/inner").c_str()), 0);
  ASSERT_EQ(::symlink((t / "real").c_str(), (t / "link").c_str()), 0);
  ASSERT_EQ(::symlink((t / "link").c_str(), (t / "link-to-link").c_str()), 0);
  ASSERT_EQ(::symlink((t / "real/sub/b.xml").c_str(), (t / "file-link.xml").c_str()), 0);

  // Rows start with the root as spelled, after cleaning, and not with the link's target.
  // "link/sub/.." is reduced as text to "link", so its rows keep that name.
  const struct {
    std::string root;
    Rows want;
  } cases[] = {
      {t / "link", {{t / "link/a.xml", 0}, {t / "link/sub/b.xml", 2}}},
      {t / "link/", {{t / "link/a.xml", 0}, {t / "link/sub/b.xml", 2}}},
      {t / "link/sub/..", {{t / "link/a.xml", 0}, {t / "link/sub/b.xml", 2}}},
      {t / "link-to-link", {{t / "link-to-link/a.xml", 0}, {t / "link-to-link/sub/b.xml", 2}}},
      // The link itself is what the user chose: its row keeps the link's
      // path, with the size of the file it names; reading it fails the row
      // (GetFile follows no link).
      {t / "file-link.xml", {{t / "file-link.xml", 2}}},
  };
  for (const auto& c : cases) {
    const ScanList scan = ListScan(c.root);
    ASSERT_FALSE(scan.err) << c.root << ": " << scan.err.Text();
    EXPECT_EQ(RowsOf(scan.value), c.want) << c.root;
  }

  // Following a chosen root means that a broken link fails like a missing path, and the message
  // names the link, not its target.
  ASSERT_EQ(::symlink((t / "gone").c_str(), (t / "dangling").c_str()), 0);
  const ScanList dangling = ListScan(t / "dangling");
  EXPECT_TRUE(dangling.value.empty());
  EXPECT_EQ(dangling.err.Text(), "stat " + (t / "dangling") + ": No such file or directory");
}

// A root file obeys the same extension rule: 5000 bytes of XML give one row of 4 KB, while a text
// file gives no rows and no error. Only a missing root is an error.
TEST(GetFiles, RootThatIsAFileOrMissing) {
  TempFolder t;
  const std::string file = t.Write("one.XML", std::string(5000, 'x'));
  ScanList scan = ListScan(file);
  EXPECT_FALSE(scan.err);
  EXPECT_EQ(RowsOf(scan.value), (Rows{{file, 4}}));

  const std::string notXml = t.Write("one.txt", "x");
  scan = ListScan(notXml);
  EXPECT_FALSE(scan.err);
  EXPECT_TRUE(scan.value.empty());

  scan = ListScan(t / "missing");
  EXPECT_TRUE(scan.value.empty());
  EXPECT_EQ(scan.err.Text(), "stat " + (t / "missing") + ": No such file or directory");
}

TEST(GetFiles, PathsBelowTheRootAreCleaned) {
  TempFolder t;
  t.Write("d/sub/x.xml", "<x/>");
  // The double slash collapses, "d/./.." cancels out and the last slash goes, which leaves the
  // folder "d" under the root.
  const ScanList scan = ListScan(t.path() + "//d/./../d/");
  ASSERT_FALSE(scan.err) << scan.err.Text();
  EXPECT_EQ(RowsOf(scan.value), (Rows{{t / "d/sub/x.xml", 0}}));
}

TEST(GetFiles, FirstFailureEndsTheWalkWithTheRowsFoundSoFar) {
  TempFolder t;
  t.Write("a.xml", "<x/>");
  t.Write("b/before.xml", "<x/>");
  // "chain" sorts between "before.xml" and "z-after.xml", so the failure falls in the middle of
  // folder b. The missing rows for z-after.xml and c.xml show that neither the rest of b nor its
  // later siblings are visited.
  novu::testing::MakeFolderChainTooDeepToOpen(t / "b", "chain");
  t.Write("b/z-after.xml", "<x/>");
  t.Write("c.xml", "<x/>");
  const ScanList scan = ListScan(t.path());
  EXPECT_EQ(RowsOf(scan.value), (Rows{{t / "a.xml", 0}, {t / "b/before.xml", 0}}));
  const std::string& text = scan.err.Text();
  // Searching backwards from position 0 makes this a prefix test. The level that fails depends on
  // the length of the temporary path, so only the start and the cause are compared.
  EXPECT_EQ(text.rfind("open " + (t / "b/chain/"), 0), 0u) << text;
  EXPECT_NE(text.find(": File name too long"), std::string::npos) << text;
}

// Runs `check` as an unprivileged user when the tests run as root, whom
// permissions do not bind; returns what the check reported ("" = it held).
std::string AsUnprivilegedUser(const std::string& dir, const std::function<std::string()>& check) {
  if (::geteuid() != 0) return check();
  // The child must still be able to enter and list this folder after it gives up root.
  if (::chmod(dir.c_str(), 0755) != 0) return "chmod failed";
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string result = "could not drop to uid 65534";
    // The group goes first, since a process that has given up root may no longer change it. If
    // either call fails, the preset message is what gets reported.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) result = check();
    if (!result.empty()) (void)!::write(fds[1], result.data(), result.size());
    ::_exit(result.empty() ? 0 : 1);
  }
  ::close(fds[1]);
  // The parent has closed its write end, or the loop below would never see the end of the pipe. It
  // reads everything before waiting, so a child with a long message cannot block on a full pipe.
  std::string out;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal ends here, so a crash is not taken for success.
  if (!WIFEXITED(status)) return "child did not exit";
  return WEXITSTATUS(status) == 0 ? "" : (out.empty() ? "check failed" : out);
}

TEST(GetFiles, UnreadableFolderEndsTheWalk) {
  TempFolder t;
  t.Write("a.xml", "<x/>");
  const std::string locked = t.Mkdirs("b");
  t.Write("b/hidden.xml", "<x/>");
  t.Write("c.xml", "<x/>");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  // The check returns text instead of using EXPECT macros, because a failure recorded in a forked
  // child would not reach this process.
  const std::string failure = AsUnprivilegedUser(t.path(), [&]() -> std::string {
    const ScanList scan = ListScan(t.path());
    if (RowsOf(scan.value) != Rows{{t / "a.xml", 0}})
      return "rows: " + std::to_string(scan.value.size());
    const std::string want = "open " + locked + ": Permission denied";
    if (scan.err.Text() != want) return "error: " + scan.err.Text();
    return "";
  });
  ::chmod(locked.c_str(), 0755);
  EXPECT_EQ(failure, "");
}

TEST(Paths, CleanAndExtension) {
  // Cleaning works on the text alone. In "a/../../b" the first ".." cancels "a" and the second has
  // nothing left to cancel, so it stays; at the root it is dropped.
  const std::pair<const char*, const char*> clean[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"a//b/", "a/b"},
      {"/a/./b/../c", "/a/c"},
      {"/..", "/"},
      {"../a/..", ".."},
      {"a/../../b", "../b"},
      {"//", "/"},
      {"a/b/c/../..", "a"},
  };
  for (const auto& [in, want] : clean) EXPECT_EQ(CleanPath(in), want) << in;
  EXPECT_EQ(JoinPath(".", "x.xml"), "x.xml");
  EXPECT_EQ(JoinPath("/", "x.xml"), "/x.xml");
  EXPECT_EQ(JoinPath("d", "x.xml"), "d/x.xml");
  EXPECT_EQ(Extension("dir.v2/name"), "");
  EXPECT_EQ(Extension("dir/a.b.XML"), ".XML");
  EXPECT_EQ(Extension("dir/.xml"), ".xml");
}

// How a row's path reads from the folder it was scanned from, in both styles.
TEST(Paths, RelativeToTheScannedFolder) {
  // The folder is cleaned first and removed only at a component boundary, so "/c/facturas2" is not
  // below "/c/facturas". A path outside the folder, equal to it, or paired with an empty folder
  // comes back unchanged. The Windows style treats both slashes alike.
  const struct {
    const char* path;
    const char* folder;
    PathStyle style;
    const char* want;
  } cases[] = {
      {"/c/facturas/2026/a.xml", "/c/facturas", PathStyle::kPosix, "2026/a.xml"},
      {"/c/facturas/a.xml", "/c/facturas/", PathStyle::kPosix, "a.xml"},
      {"/c/facturas/a.xml", "/c//facturas/./", PathStyle::kPosix, "a.xml"},
      {"/a.xml", "/", PathStyle::kPosix, "a.xml"},
      {"d/a.xml", "d", PathStyle::kPosix, "a.xml"},
      {"a.xml", ".", PathStyle::kPosix, "a.xml"},
      {"/c/facturas2/a.xml", "/c/facturas", PathStyle::kPosix, "/c/facturas2/a.xml"},
      {"/c/facturas", "/c/facturas", PathStyle::kPosix, "/c/facturas"},
      {"/c/a.xml", "", PathStyle::kPosix, "/c/a.xml"},
      {"C:\\f\\a.xml", "C:/f", PathStyle::kWindows, "a.xml"},
      {"C:\\a.xml", "C:\\", PathStyle::kWindows, "a.xml"},
      {"C:a.xml", "C:.", PathStyle::kWindows, "a.xml"},
      {"\\\\srv\\share\\x\\a.xml", "\\\\srv\\share", PathStyle::kWindows, "x\\a.xml"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RelativePath(c.path, c.folder, c.style), c.want) << c.path << " from " << c.folder;
}

}  // namespace
}  // namespace novu::files
