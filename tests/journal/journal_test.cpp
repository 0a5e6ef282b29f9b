// The journal file: what it records and finds, its history filters, its
// schema version, and the faults that make it unavailable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "journal/journal.h"
#include "journal/sha256.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

using novu::journal::Entry;
using novu::journal::Filter;
using novu::journal::Journal;
using ::testing::HasSubstr;

// Two accounts, so that the tests can record one document under both and check that lookups and
// filters keep them apart.
const std::string kA = "AAA010101AAA", kB = "BBB020202BBB";

// Builds an entry from document contents, not from ready digests, so a test can name a document by
// its text and look it up by hashing that text again. A missing PDF stays an empty string and is
// not hashed: the digest of empty text has 64 digits and would pass for a PDF. The size is that of
// the XML alone, 4 for "<a/>". The UUID is left as Entry sets it, and tests that need one assign
// it afterwards.
Entry Upload(const std::string& xml, const std::string& pdf, const std::string& rfc,
             std::int64_t time, const std::string& path = "/c/factura.xml") {
  Entry e;
  e.xmlSha256 = novu::journal::Sha256Hex(xml).value;
  e.pdfSha256 = pdf.empty() ? "" : novu::journal::Sha256Hex(pdf).value;
  e.rfc = rfc;
  e.name = "factura";
  e.path = path;
  e.size = static_cast<std::int64_t>(xml.size());
  e.time = time;
  e.email = "contador@novu.mx";
  return e;
}

// A connection of the test's own, beside the journal's.
struct Raw {
  // sqlite3_open creates a missing file, which lets a test lay down a journal of another schema
  // before Journal first sees the path.
  explicit Raw(const std::string& path) { sqlite3_open(path.c_str(), &db); }
  // Closing rolls back a transaction still open, so a test may end while holding its lock. With a
  // statement not finalized sqlite3_close refuses to close, hence the finalize calls in the tests.
  ~Raw() { sqlite3_close(db); }
  int Exec(const std::string& sql) {
    // Runs several statements separated by semicolons, stops at the first that fails and returns
    // its code. Rows are dropped, so reading a value needs a prepared statement.
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3* db = nullptr;
};

class JournalTest : public ::testing::Test {
 protected:
  // Reports a failed opening with EXPECT, because ASSERT works only in functions returning void.
  // The test therefore goes on after a failure and has to check the pointer itself before using
  // it.
  std::unique_ptr<Journal> OpenOk() {
    auto opened = Journal::Open(path_);
    EXPECT_FALSE(opened.err) << opened.err.Text();
    return std::move(opened.value);
  }
  novu::testing::TempFolder tmp_;
  // Built from tmp_, so it must stay declared after it. Nothing is created at this path until a
  // test opens it.
  std::string path_ = tmp_ / "uploads.db";
};

TEST(UtcText, RoundTripsAndRejectsOtherTexts) {
  // Seconds are signed and count from 1970. For -1 the day has to be rounded down, not towards
  // zero, to give 23:59:59 of the day before. The century years test the leap rule: 1600 and 2000
  // have a 29 February, 1900 and 2100 do not.
  const struct {
    std::int64_t t;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-2203891200, "1900-03-01T00:00:00Z"},  // 1900 has no 29 February
      {-11670955200, "1600-02-29T12:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1772384709, "2026-03-01T17:05:09Z"},
      {4102444799, "2099-12-31T23:59:59Z"},
      {4107542400, "2100-03-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(novu::journal::UtcText(c.t), c.text);
    EXPECT_EQ(novu::journal::ParseUtcText(c.text), c.t) << c.text;
  }
  // Two kinds of refusal: a wrong shape (empty, a space for the T, no final Z) and a field out of
  // range. A parser that carried over would read 30 February as 2 March; here it must give
  // nothing. Second 60 and hour 24 are refused too.
  for (const char* bad : {"", "2026-02-30T00:00:00Z", "2026-03-01 17:05:09Z", "2026-03-01T17:05:09",
                          "2026-13-01T00:00:00Z", "2026-03-01T24:00:00Z", "2100-02-29T00:00:00Z",
                          "1900-02-29T00:00:00Z", "2026-04-31T00:00:00Z", "2026-00-10T00:00:00Z",
                          "2026-03-00T00:00:00Z", "2026-03-01T17:05:60Z"})
    EXPECT_EQ(novu::journal::ParseUtcText(bad), std::nullopt) << bad;
}

// The skipping rule: the same XML bytes to the same account, whatever the
// file is called now; a PDF that has appeared since asks for a new upload.
TEST_F(JournalTest, FindsTheSameDocumentForTheSameAccountOnly) {
  auto j = OpenOk();
  ASSERT_TRUE(j);
  ASSERT_FALSE(j->Record(Upload("<a/>", "", kA, 1000)));
  ASSERT_FALSE(j->Record(Upload("<b/>", "%PDF-b", kA, 2000)));
  // The same document and account a second time is no error: the journal keeps both entries, and
  // Find has to choose between them.
  ASSERT_FALSE(j->Record(Upload("<a/>", "", kA, 3000, "/c/renombrada.xml")));

  // The stored PDF digest matters only when it is empty. "<a/>" was recorded without a PDF, so
  // asking with "%PDF-a" finds nothing. "<b/>" was recorded with one, so it is found at 2000
  // whether the PDF is now the same, another or gone.
  const struct {
    const char* what;
    std::string xml, pdf, rfc;
    std::int64_t found;  // the entry's time; 0: none
  } cases[] = {
      {"same, newest entry", "<a/>", "", kA, 3000},
      {"other account", "<a/>", "", kB, 0},
      {"changed XML", "<a />", "", kA, 0},
      {"PDF appeared since", "<a/>", "%PDF-a", kA, 0},
      {"with its PDF", "<b/>", "%PDF-b", kA, 2000},
      {"PDF gone since", "<b/>", "", kA, 2000},
      {"another PDF", "<b/>", "%PDF-otro", kA, 2000},
  };
  for (const auto& c : cases) {
    const auto found = j->Find(novu::journal::Sha256Hex(c.xml).value,
                               c.pdf.empty() ? "" : novu::journal::Sha256Hex(c.pdf).value, c.rfc);
    // Finding nothing is a normal answer: the error stays clear and the value is empty.
    ASSERT_FALSE(found.err) << c.what << ": " << found.err.Text();
    EXPECT_EQ(found.value ? found.value->time : 0, c.found) << c.what;
  }
  // Entries 1000 and 3000 share document and account and differ in their path, so the path shows
  // that the whole newest row came back.
  const auto newest = j->Find(novu::journal::Sha256Hex("<a/>").value, "", kA);
  ASSERT_TRUE(newest.value);
  EXPECT_EQ(newest.value->path, "/c/renombrada.xml");
  EXPECT_EQ(newest.value->email, "contador@novu.mx");
  EXPECT_EQ(newest.value->size, 4);
}

TEST_F(JournalTest, CountsAndHandsOverEveryKey) {
  auto j = OpenOk();
  ASSERT_TRUE(j);
  ASSERT_FALSE(j->Record(Upload("<a/>", "", kA, 1000)));
  // The same XML as the first entry under another account must come out as a key of its own.
  Entry stamped = Upload("<a/>", "%PDF-a", kB, 2000);
  stamped.uuid = "U-1";
  ASSERT_FALSE(j->Record(stamped));
  ASSERT_FALSE(j->Record(Upload("<b/>", "", kA, 3000)));
  const auto count = j->Count();
  ASSERT_FALSE(count.err) << count.err.Text();
  EXPECT_EQ(count.value, 3);

  using Key = std::tuple<std::string, std::string, bool, std::int64_t, std::string>;
  std::set<Key> keys;
  // The flag tells whether the entry has a PDF, not which one. The views are copied because they
  // do not own their text and the set outlives the call. Comparing sets leaves the order of the
  // calls open.
  ASSERT_FALSE(j->ForEachKey([&](std::string_view xml, std::string_view rfc, bool pdf,
                                 std::int64_t time, std::string_view uuid) {
    keys.emplace(std::string(xml), std::string(rfc), pdf, time, std::string(uuid));
  }));
  const std::string a = novu::journal::Sha256Hex("<a/>").value,
                    b = novu::journal::Sha256Hex("<b/>").value;
  EXPECT_EQ(keys,
            (std::set<Key>{
                {a, kA, false, 1000, ""}, {a, kB, true, 2000, "U-1"}, {b, kA, false, 3000, ""}}));
}

TEST_F(JournalTest, ACheckpointPutsTheEntriesIntoTheDatabaseFileItself) {
  // Until a checkpoint the entries live in the WAL beside the file; a copy
  // of the file alone then lacks them.
  auto j = OpenOk();
  ASSERT_TRUE(j);
  for (int i = 0; i < 3; ++i)
    ASSERT_FALSE(j->Record(Upload("<a" + std::to_string(i) + "/>", "", kA, 1000)));
  // Copies the database file without its WAL and counts the entries a reader finds there. A copy
  // reported as kNotFound counts as holding none; another failure fails the test. Each call needs
  // a new name, as copy_file refuses to overwrite.
  const auto entriesInCopy = [&](const char* name) -> std::size_t {
    const std::string copy = tmp_ / name;
    std::filesystem::copy_file(novu::testing::U8Path(path_), novu::testing::U8Path(copy));
    auto read = Journal::OpenToRead(copy);
    if (read.err.Code() == novu::ErrorCode::kNotFound) return 0;
    EXPECT_TRUE(read.value) << read.err.Text();
    return read.value ? read.value->History({}).value.size() : 0;
  };
  EXPECT_LT(entriesInCopy("antes.db"), 3u);
  // The journal must still be open here: when the last connection closes, SQLite checkpoints by
  // itself, and the second copy would be complete without this call.
  ASSERT_FALSE(j->Checkpoint());
  EXPECT_EQ(entriesInCopy("despues.db"), 3u);
}

TEST_F(JournalTest, HistoryFiltersNewestFirstAndSurvivesReopening) {
  {
    // The inner block closes this journal, so the rows checked below come from a second opening of
    // the file.
    auto j = OpenOk();
    ASSERT_TRUE(j);
    ASSERT_FALSE(j->Record(Upload("<1/>", "", kA, 1000, "/2025/enero/1.xml")));
    ASSERT_FALSE(j->Record(Upload("<2/>", "%PDF", kB, 2000, "/2026/enero/2.xml")));
    ASSERT_FALSE(j->Record(Upload("<3/>", "", kA, 3000, "/2026/febrero/3.xml")));
    // Shares time 3000 with the third entry. The expected lists put this one first, so on equal
    // times the entry recorded later leads.
    Entry four = Upload("<4/>", "", kB, 3000, "/2026/febrero/4.xml");
    four.uuid = "6F35D3B5-3651-5370-BC2C-14CDBE384CD7";
    ASSERT_FALSE(j->Record(four));
  }
  auto j = OpenOk();
  ASSERT_TRUE(j);
  // The filter's fields are, in order, earliest time, account, part of the path and UUID; zero or
  // empty leaves a field out, and those given must all hold. The earliest time is inclusive: 2000
  // still returns the entry of 2000. The path text may stand anywhere, as "enero" does in
  // "/2025/enero/1.xml". The UUID is compared with its case, so the lower-case form finds nothing.
  const struct {
    const char* what;
    Filter filter;
    std::vector<std::string> paths;
  } cases[] = {
      {"all",
       {},
       {"/2026/febrero/4.xml", "/2026/febrero/3.xml", "/2026/enero/2.xml", "/2025/enero/1.xml"}},
      {"since",
       {2000, "", "", ""},
       {"/2026/febrero/4.xml", "/2026/febrero/3.xml", "/2026/enero/2.xml"}},
      {"rfc", {0, kA, "", ""}, {"/2026/febrero/3.xml", "/2025/enero/1.xml"}},
      {"path", {0, "", "enero", ""}, {"/2026/enero/2.xml", "/2025/enero/1.xml"}},
      {"all three", {2000, kB, "2026/", ""}, {"/2026/febrero/4.xml", "/2026/enero/2.xml"}},
      {"uuid", {0, "", "", "6F35D3B5-3651-5370-BC2C-14CDBE384CD7"}, {"/2026/febrero/4.xml"}},
      {"uuid as written", {0, "", "", "6f35d3b5-3651-5370-bc2c-14cdbe384cd7"}, {}},
      {"nothing", {0, "CCC030303CCC", "", ""}, {}},
  };
  for (const auto& c : cases) {
    const auto rows = j->History(c.filter);
    ASSERT_FALSE(rows.err) << rows.err.Text();
    std::vector<std::string> paths;
    for (const Entry& e : rows.value) paths.push_back(e.path);
    EXPECT_EQ(paths, c.paths) << c.what;
  }
  const auto all = j->History({});
  ASSERT_EQ(all.value.size(), 4u);
  // Index 2 is the entry "<2/>", since newest first gives 4, 3, 2, 1.
  EXPECT_EQ(all.value[2].pdfSha256, novu::journal::Sha256Hex("%PDF").value);
  EXPECT_EQ(all.value[2].time, 2000);
}

TEST_F(JournalTest, UsesWalAndCarriesItsSchemaVersion) {
  // The journal is closed again at the end of this statement. WAL mode is stored in the file, so a
  // connection that sets nothing itself still reports it.
  ASSERT_TRUE(OpenOk());
  Raw raw(path_);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw.db, "PRAGMA journal_mode", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
  sqlite3_finalize(stmt);
  ASSERT_EQ(sqlite3_prepare_v2(raw.db, "PRAGMA user_version", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), novu::journal::kSchemaVersion);
  sqlite3_finalize(stmt);
}

// A journal written before entries carried the UUID: read as it is by a
// reader, brought up to date by the next run, its entries kept and found as
// before, the new ones found by their invoice too.
TEST_F(JournalTest, AJournalOfThePreviousSchemaIsUpgraded) {
  // 19 bytes long, the size written into the row below.
  const std::string xml = "<cfdi:Comprobante/>";
  const std::string hash = novu::journal::Sha256Hex(xml).value;
  {
    Raw raw(path_);
    // Version 1 has no uuid column. The row is written by hand, as Journal itself would create the
    // current tables.
    ASSERT_EQ(raw.Exec("CREATE TABLE uploads (id INTEGER PRIMARY KEY, xml_sha256 TEXT NOT NULL,"
                       " pdf_sha256 TEXT NOT NULL, rfc TEXT NOT NULL, name TEXT NOT NULL,"
                       " path TEXT NOT NULL, size INTEGER NOT NULL, uploaded_at TEXT NOT NULL,"
                       " email TEXT NOT NULL);"
                       "CREATE INDEX uploads_by_document ON uploads (xml_sha256, rfc);"
                       "CREATE INDEX uploads_by_time ON uploads (uploaded_at);"
                       "INSERT INTO uploads (xml_sha256, pdf_sha256, rfc, name, path, size,"
                       " uploaded_at, email) VALUES ('" +
                       hash + "', '', '" + kA +
                       "', 'vieja', '/c/vieja.xml', 19, '2025-06-01T10:00:00Z', 'c@novu.mx');"
                       "PRAGMA user_version=1;"),
              SQLITE_OK);
  }
  {
    auto read = Journal::OpenToRead(path_);
    ASSERT_TRUE(read.value) << read.err.Text();
    const auto all = read.value->History({});
    ASSERT_FALSE(all.err) << all.err.Text();
    ASSERT_EQ(all.value.size(), 1u);
    EXPECT_EQ(all.value[0].uuid, "");
    // An entry without a UUID must not match a filter that asks for one, and the missing column
    // must not turn the query into an error.
    EXPECT_EQ(read.value->History({0, "", "", "U"}).value.size(), 0u);
  }
  {
    Raw raw(path_);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw.db, "PRAGMA user_version", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1) << "a reader leaves the file as it is";
    sqlite3_finalize(stmt);
  }

  // Opening for writing is what upgrades the file.
  auto j = OpenOk();
  ASSERT_TRUE(j);
  const auto old = j->Find(hash, "", kA);
  ASSERT_TRUE(old.value) << old.err.Text();
  EXPECT_EQ(old.value->name, "vieja");
  EXPECT_EQ(old.value->uuid, "");
  EXPECT_EQ(old.value->time, novu::journal::UtcSeconds(2025, 6, 1, 10, 0, 0));
  // The old entry has an empty UUID, an empty PDF digest and this very account, so a plain
  // comparison would return it.
  EXPECT_FALSE(j->FindInvoice("", "", kA).value) << "no UUID is no invoice";

  Entry stamped = Upload("<otra/>", "", kA, novu::journal::UtcSeconds(2026, 1, 2, 9, 0, 0));
  stamped.uuid = "U-40";
  ASSERT_FALSE(j->Record(stamped));
  // FindInvoice treats the PDF as Find does: U-40 was recorded without one, so asking with a PDF
  // finds nothing. "pdf-hash" is no real digest; here it matters only that it is not empty.
  const struct {
    const char* what;
    std::string uuid, pdf, rfc;
    bool found;
  } cases[] = {
      {"same invoice and account", "U-40", "", kA, true},
      {"another account", "U-40", "", kB, false},
      {"another invoice", "U-41", "", kA, false},
      {"now with a PDF, uploaded without one", "U-40", "pdf-hash", kA, false},
  };
  for (const auto& c : cases) {
    const auto found = j->FindInvoice(c.uuid, c.pdf, c.rfc);
    ASSERT_FALSE(found.err) << found.err.Text();
    EXPECT_EQ(found.value.has_value(), c.found) << c.what;
    if (found.value) {
      EXPECT_EQ(found.value->xmlSha256, stamped.xmlSha256) << c.what;
    }
  }
  const auto all = j->History({});
  ASSERT_EQ(all.value.size(), 2u);
  EXPECT_EQ(all.value[0].uuid, "U-40");
  EXPECT_EQ(all.value[1].uuid, "");
}

// A journal from a later version is left as it is, and not written to.
TEST_F(JournalTest, ANewerSchemaIsLeftAlone) {
  {
    // One above the current version, taken from the constant so that the test holds when the
    // schema moves on. The block closes the connection before Journal opens the file.
    Raw raw(path_);
    ASSERT_EQ(raw.Exec("CREATE TABLE futuro (x); PRAGMA user_version=" +
                       std::to_string(novu::journal::kSchemaVersion + 1)),
              SQLITE_OK);
  }
  const auto opened = Journal::Open(path_);
  ASSERT_TRUE(opened.err);
  EXPECT_THAT(opened.err.Text(), HasSubstr("versión más nueva"));
  EXPECT_THAT(opened.err.Text(), HasSubstr(path_));
  Raw raw(path_);
  EXPECT_NE(raw.Exec("SELECT * FROM uploads"), SQLITE_OK) << "no table was made in it";
}

// Each fault says what happened and names the file, in the user's words.
TEST_F(JournalTest, FaultsMakeItUnavailableWithTheirReason) {
  // Not a database: bytes of another kind under its name.
  const std::string corrupt = tmp_.Write("corrupt/uploads.db", std::string(4096, 'x'));
  // A folder where the file should be: no one can create it, root included.
  const std::string folder = tmp_.Mkdirs("folder/uploads.db");
  // The damaged file needs contents: SQLite takes an empty file for a new database and would open
  // it.
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      {corrupt, "está dañado o no es un registro de subidas"},
      {folder, "no se pudo abrir ni crear"},
  };
  for (const auto& c : cases) {
    const auto opened = Journal::Open(c.path);
    ASSERT_TRUE(opened.err) << c.path;
    EXPECT_FALSE(opened.value);
    EXPECT_THAT(opened.err.Text(), HasSubstr(c.says));
    EXPECT_THAT(opened.err.Text(), HasSubstr(c.path));
  }
  EXPECT_EQ(novu::testing::ReadAll(corrupt), std::string(4096, 'x')) << "left as it was";
}

// A run's entries go in as one transaction: all of them, or none while
// another program keeps the journal locked past the time-out.
TEST_F(JournalTest, RecordAllWritesAllOrNothing) {
  // A short time-out, so that the locked call below gives up soon.
  auto j = Journal::Open(path_, 100);
  ASSERT_FALSE(j.err) << j.err.Text();
  const std::vector<Entry> batch = {Upload("<1/>", "", kA, 1000), Upload("<2/>", "%PDF", kB, 1001),
                                    Upload("<3/>", "", kA, 1002)};
  ASSERT_FALSE(j.value->RecordAll(batch));
  EXPECT_EQ(j.value->History({}).value.size(), 3u);

  Raw other(path_);
  // Takes the write lock at once, where a plain BEGIN would wait for the first write.
  ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
  const novu::Error err = j.value->RecordAll({Upload("<4/>", "", kA, 1003)});
  EXPECT_THAT(err.Text(), HasSubstr("bloqueado"));
  ASSERT_EQ(other.Exec("ROLLBACK"), SQLITE_OK);
  EXPECT_EQ(j.value->History({}).value.size(), 3u);
  // The refused call must leave no transaction open on its connection, or this one could not begin
  // its own.
  ASSERT_FALSE(j.value->RecordAll({Upload("<4/>", "", kA, 1003)})) << "usable again";
  EXPECT_EQ(j.value->History({}).value.size(), 4u);
}

TEST_F(JournalTest, ALockHeldPastTheTimeOutMakesItUnavailable) {
  // Creates the journal first, so that the lock is the only thing that can stop the next opening.
  ASSERT_TRUE(OpenOk());
  Raw other(path_);
  // In WAL mode this keeps out other writers but not readers, so it is a write during Open that
  // runs into the lock. OpenToRead gets past a writer's lock in the next test.
  ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
  const auto opened = Journal::Open(path_, 100);
  ASSERT_TRUE(opened.err);
  EXPECT_THAT(opened.err.Text(), HasSubstr("bloqueado"));
  ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
  EXPECT_FALSE(Journal::Open(path_, 100).err) << "free again once the lock is let go";
}

// Reading the history asks for no write lock and creates nothing.
TEST_F(JournalTest, ReadingMissingOrLockedJournals) {
  auto read = Journal::OpenToRead(path_);
  EXPECT_EQ(read.err.Code(), novu::ErrorCode::kNotFound) << read.err.Text();
  EXPECT_FALSE(read.value);
  EXPECT_TRUE(novu::testing::ReadAll(path_).empty());

  {
    auto j = OpenOk();
    ASSERT_FALSE(j->Record(Upload("<1/>", "", kA, 1000)));
  }
  Raw other(path_);
  // Doubles the single row inside a transaction that is never committed. The reader must see the
  // last committed state, one row and not two. Closing the connection at the end of the test
  // discards the copy.
  ASSERT_EQ(
      other.Exec("BEGIN IMMEDIATE; INSERT INTO uploads (xml_sha256, pdf_sha256, rfc, name, path, "
                 "size, uploaded_at, email) SELECT xml_sha256, pdf_sha256, rfc, name, "
                 "path, size, uploaded_at, email FROM uploads"),
      SQLITE_OK);
  read = Journal::OpenToRead(path_);
  ASSERT_FALSE(read.err) << read.err.Text();
  ASSERT_TRUE(read.value);
  EXPECT_EQ(read.value->History({}).value.size(), 1u) << "the writer's rows are not committed";
}

TEST_F(JournalTest, TwoProcessesRecordingAtOnceLoseNoEntry) {
  ASSERT_TRUE(OpenOk());  // made before, so that both start on a journal with its tables
  constexpr int kEach = 200;
  // Both writers are started before either is waited for, so that their writes can overlap. Each
  // gets the journal, its number of entries and a name prefix.
  novu::testing::Process one(NOVU_JOURNAL_WRITER, {path_, std::to_string(kEach), "uno"});
  novu::testing::Process two(NOVU_JOURNAL_WRITER, {path_, std::to_string(kEach), "dos"});
  const auto r1 = one.Wait();
  const auto r2 = two.Wait();
  ASSERT_EQ(r1.status, 0) << r1.err;
  ASSERT_EQ(r2.status, 0) << r2.err;
  auto j = OpenOk();
  const auto rows = j->History({});
  ASSERT_EQ(rows.value.size(), 2u * kEach);
  int uno = 0, dos = 0;
  // Names not starting with "uno-" count as the other writer's, so the total checked above is what
  // makes the second count mean something.
  for (const Entry& e : rows.value) (e.name.rfind("uno-", 0) == 0 ? uno : dos) += 1;
  EXPECT_EQ(uno, kEach);
  EXPECT_EQ(dos, kEach);
}

// Six workers of one run share the connection.
TEST_F(JournalTest, ThreadsShareOneJournal) {
  auto j = OpenOk();
  ASSERT_TRUE(j);
  std::vector<std::thread> workers;
  for (int w = 0; w < 6; ++w) {
    // The worker's number is captured by value because the loop goes on changing it. The rest is
    // by reference, so the threads must be joined before the journal goes.
    workers.emplace_back([&, w] {
      for (int i = 0; i < 20; ++i) {
        const std::string xml = "<" + std::to_string(w) + "-" + std::to_string(i) + "/>";
        // Each document, such as "<3-7/>", belongs to one worker alone. It must be missing before
        // its own Record and found right after, whatever the other threads write in between. The
        // times repeat between workers and need not be unique.
        EXPECT_FALSE(j->Find(novu::journal::Sha256Hex(xml).value, "", kA).value);
        EXPECT_FALSE(j->Record(Upload(xml, "", kA, 1000 + i)));
        EXPECT_TRUE(j->Find(novu::journal::Sha256Hex(xml).value, "", kA).value);
      }
    });
  }
  for (auto& t : workers) t.join();
  // 6 workers with 20 entries each.
  EXPECT_EQ(j->History({}).value.size(), 120u);
}

}  // namespace
