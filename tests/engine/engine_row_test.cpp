// A row is written by its upload worker while the window thread paints it:
// every field must be read whole, never torn. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/row.h"
#include "engine/scan.h"
#include "support/temp_folder.h"

namespace novu::engine {
namespace {

// One writer and two readers share a row with no lock of their own, so FileData itself must keep
// each field whole. Reads are checked one field at a time; nothing is asked of two fields agreeing
// with each other.
TEST(FileData, FieldsAreReadWholeWhileAWorkerWritesThem) {
  auto row = std::make_shared<FileData>("dir/a.xml", 3);
  // The lengths differ widely, so a read mixing an old text with a new one would give a string
  // outside this set.
  const std::vector<std::string> texts = {"", std::string(100, 'x'),
                                          "open dir/a.xml: No such file or directory",
                                          std::string(5000, 'y')};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 20000; ++i) {
      row->SetErr(texts[i % texts.size()]);
      row->SetIsPdf(i % 2 == 0);
      row->SetUploaded(i % 3 == 0);
      // Each value written ends in .5, which gives the readers something to check without knowing
      // the current step.
      row->SetProccess(static_cast<double>(i) + 0.5);
    }
    done = true;
  });
  const std::set<std::string> allowed(texts.begin(), texts.end());
  std::vector<std::thread> painters;
  std::atomic<int> torn{0};
  for (int p = 0; p < 2; ++p) {
    // Each painter copies the shared pointer and so holds the row itself; the other names are
    // captured by reference and must outlive the joins below.
    painters.emplace_back([&, shared = row] {
      while (!done) {
        if (!allowed.count(shared->Err())) ++torn;
        // Read once into a local, since a second call could return a later write and make the
        // check compare two values.
        const double s = shared->Proccess();
        // 1234.5 less 1234 must leave 0.5; 0.0 is allowed because a painter may read before the
        // first write.
        if (s != 0.0 && s - static_cast<double>(static_cast<long>(s)) != 0.5) ++torn;
        (void)shared->IsPdf();
        (void)shared->Uploaded();
        (void)shared->HasErr();
      }
    });
  }
  // The worker sets done as its last step, and the painters loop until they see it.
  worker.join();
  for (auto& p : painters) p.join();
  EXPECT_EQ(torn.load(), 0);
  // 19999 % 4 is 3, so the last text written is the one of 5000 letters.
  EXPECT_EQ(row->Err(), texts[19999 % texts.size()]);
  EXPECT_EQ(row->Proccess(), 19999.5);
  EXPECT_EQ(row->Path, "dir/a.xml");
  EXPECT_EQ(row->Size, 3);
}

// Rows with ties in every column, so that each order also shows stability:
// rows with equal keys keep their relative order, in either direction.
FileList OrderFixture() {
  struct Entry {
    const char* path;
    std::int64_t size;
    bool pdf, uploaded;
    double seconds;
    const char* err;
  };
  const Entry entries[] = {
      {"/d/b.xml", 2, true, false, 1.5, "b"},        {"/d/a.xml", 5, false, true, 0.25, ""},
      {"/d/\xC3\xA9.xml", 2, false, false, 10, "a"},  // bytes above 0x7F sort last
      {"/d/Z.xml", 1, true, true, 1.5, ""},           // capitals before small letters
      {"/d/c.xml", 5, false, false, 0.25, "b"},
  };
  FileList rows;
  for (const Entry& s : entries) {
    auto row = std::make_shared<FileData>(s.path, s.size);
    row->SetIsPdf(s.pdf);
    row->SetUploaded(s.uploaded);
    row->SetProccess(s.seconds);
    row->SetErr(s.err);
    rows.push_back(row);
  }
  return rows;
}

// Descending is not ascending reversed. By size, ascending gives 3, 0, 2, 1, 4; reversed it would
// start 4, 1, but the tied rows 1 and 4 must keep their order, so descending starts 1, 4.
TEST(RowOrder, EveryColumnBothWaysIsStableAndReportsItsPermutation) {
  using Want = std::vector<std::size_t>;  // fixture positions, in sorted order
  const struct {
    SortColumn column;
    Want ascending, descending;
  } cases[] = {
      {SortColumn::Path, {3, 1, 0, 4, 2}, {2, 4, 0, 1, 3}},
      {SortColumn::Size, {3, 0, 2, 1, 4}, {1, 4, 0, 2, 3}},
      {SortColumn::Pdf, {1, 2, 4, 0, 3}, {0, 3, 1, 2, 4}},
      {SortColumn::Uploaded, {0, 2, 4, 1, 3}, {1, 3, 0, 2, 4}},
      {SortColumn::Proccess, {1, 4, 0, 3, 2}, {2, 0, 3, 1, 4}},
      {SortColumn::Err, {1, 3, 2, 0, 4}, {0, 4, 2, 1, 3}},
  };
  for (const auto& c : cases) {
    for (const SortOrder order : {SortOrder::Ascending, SortOrder::Descending}) {
      const Want& want = order == SortOrder::Ascending ? c.ascending : c.descending;
      // Both lists must share the same row objects, as rows are compared by pointer below; a
      // second call to OrderFixture would make new ones.
      const FileList before = OrderFixture();
      FileList rows = before;
      // Sorts in place and returns, for each new position, the old one: perm[0] of 3 says that the
      // first row was fourth before.
      const Want perm = SortRows(rows, {c.column, order});
      const auto label = ::testing::Message() << "column " << static_cast<int>(c.column)
                                              << ", order " << static_cast<int>(order);
      EXPECT_EQ(perm, want) << label;
      ASSERT_EQ(rows.size(), before.size()) << label;
      for (std::size_t n = 0; n < rows.size(); ++n) {
        EXPECT_EQ(rows[n], before[want[n]]) << label << ", row " << n;
      }
      // Sorting a sorted list again moves nothing.
      Want identity(rows.size());
      for (std::size_t n = 0; n < identity.size(); ++n) identity[n] = n;
      const FileList sorted = rows;
      EXPECT_EQ(SortRows(rows, {c.column, order}), identity) << label;
      EXPECT_EQ(rows, sorted) << label;
    }
  }
}

TEST(RowOrder, DefaultIsPathInByteOrderAndAnEmptyListStaysEmpty) {
  FileList rows = OrderFixture();
  // An empty order means by path, ascending. Bytes are compared, so "Z" (0x5A) comes before "a"
  // (0x61), and "é" (0xC3 0xA9) after both.
  SortRows(rows, {});
  std::vector<std::string> paths;
  for (const auto& r : rows) paths.push_back(r->Path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/d/Z.xml", "/d/a.xml", "/d/b.xml", "/d/c.xml",
                                             "/d/\xC3\xA9.xml"}));
  FileList none;
  EXPECT_TRUE(SortRows(none, {SortColumn::Err, SortOrder::Descending}).empty());
}

// The scan's rows are the files it found, in table order, and start blank.
TEST(ScanCommand, RowsOfAScanStartBlankInTableOrder) {
  novu::testing::TempFolder t;
  // The capital extension must be found as well.
  t.Write("b.XML", std::string(300, 'x'));
  // A file of zero bytes gets no row and is only counted in emptyXml.
  t.Write("a.xml", "");
  t.Write("sub/x.xml", std::string(2048, 'x'));
  const ScannedRows scan =
      ScanCommand(nullptr).Run(t.path(), {SortColumn::Size, SortOrder::Descending});
  EXPECT_FALSE(scan.err) << scan.err.Text();
  EXPECT_EQ(scan.emptyXml, 1u);
  std::vector<std::pair<std::string, std::int64_t>> got;
  for (const FileDataPtr& f : scan.value) {
    got.emplace_back(f->Path, f->Size);
    EXPECT_FALSE(f->IsPdf());
    EXPECT_FALSE(f->Uploaded());
    EXPECT_EQ(f->Proccess(), 0.0);
    EXPECT_EQ(f->Err(), "");
    EXPECT_EQ(f->Outcome(), RowOutcome::kPending);
  }
  // Sizes are in units of 1024 bytes without a fraction: 2048 gives 2 and 300 gives 0, so a row of
  // size 0 need not be an empty file.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int64_t>>{{t / "sub/x.xml", 2},
                                                                    {t / "b.XML", 0}}));
}

}  // namespace
}  // namespace novu::engine
