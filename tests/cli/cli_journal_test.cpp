// dorvel-cli upload with the upload journal, and dorvel-cli history, run as
// processes against the stand-in service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/cli.h"
#include "support/dev_server.h"
#include "support/process.h"
#include "support/temp_folder.h"

#ifdef DORVEL_DEV_SERVER

namespace fs = std::filesystem;
using json = nlohmann::json;
using novu::testing::AccountsJson;
using novu::testing::Cfdi33;
using novu::testing::Cfdi40;
using novu::testing::DevServer;
using novu::testing::ReadAll;
using novu::testing::Utf8Of;
using ::testing::HasSubstr;

namespace {

// The two accounts that each started service gives the user. A document is uploaded once for each
// of its two RFCs that is an account: kA with XAXX010101000 makes one upload, kA with kB makes
// two.
const std::string kA = "AAA010101AAA", kB = "BBB020202BBB";
const char kUser[] = "diario@novu.mx";
// Also the text searched for in the journal's bytes, so it must be something that could not turn
// up there by chance.
const char kPass[] = "clave-que-nunca-se-guarda";
const char kUnavailable[] = "Registro de subidas no disponible";

using Result = novu::testing::CliJsonResult;

// Each test drives the CLI through one home folder, so the journal lasts from run to run within
// the test. StartServer swaps in a service with an empty store and log. Together they let a test
// ask what a later run sends when the journal remembers uploads and the service does not.
class CliJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    // AddFile writes with ofstream, which creates no folders, so this one must exist first; a test
    // that wants subfolders creates them itself.
    fs::create_directories(dir_ / "cfdi");
    // Windows gives every run the user's one roaming folder (ctest runs
    // these tests one at a time): each test starts without a journal.
    RemoveJournal();
  }
  // The journal is removed here as well as in SetUp, so the last test to run leaves none behind in
  // the user's own folder on Windows.
  void TearDown() override {
    server_.reset();
    RemoveJournal();
  }

  fs::path ConfigDir() const { return cli_.ConfigDir(); }
  fs::path JournalPath() const { return ConfigDir() / "uploads.db"; }
  // SQLite's write-ahead log and shared-memory files go with the database, since a log left behind
  // does not belong to the next one. remove_all is needed because one test puts a folder with
  // content at this path. Errors are ignored: usually there is nothing to remove.
  void RemoveJournal() const {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"})
      fs::remove_all(fs::path(JournalPath()).concat(suffix), ec);
  }
  std::string LogText() const { return cli_.LogText(); }

  // A fresh service with its own store and request log.
  DevServer& StartServer(const std::vector<std::string>& args = {}) {
    // The counter gives each service its own folder, server1, server2 and so on, so it starts out
    // holding no documents. The assignment destroys the previous service, so a reference returned
    // by an earlier call must not be used after this one.
    server_ = std::make_unique<DevServer>(DORVEL_DEV_SERVER,
                                          dir_ / ("server" + std::to_string(++servers_)),
                                          AccountsJson(kUser, kPass, {kA, kB}), args);
    return *server_;
  }

  // Without pdfBytes no PDF is written; 0 would write an empty one. The PDF takes the XML's name
  // with its extension replaced. A second call with the same name overwrites the XML, and this is
  // how tests change a document, but it leaves an existing PDF in place.
  void AddFile(const std::string& rel, const std::string& xml, long pdfBytes = -1) {
    const fs::path p = dir_ / "cfdi" / rel;
    std::ofstream(p, std::ios::binary) << xml;
    if (pdfBytes >= 0)
      std::ofstream(fs::path(p).replace_extension(".pdf"), std::ios::binary)
          << std::string(static_cast<size_t>(pdfBytes), '%');
  }

  // The password on standard input.
  novu::testing::RunOptions CliOptions() const { return cli_.Options(std::string(kPass) + "\n"); }

  Result Run(const std::vector<std::string>& args) {
    return cli_.Run(args, std::string(kPass) + "\n");
  }

  // Needs a service started before it, as its address comes from server_. Skipping is off unless
  // asked for, so a plain Upload sends each file again whatever the journal holds.
  Result Upload(bool skip) {
    std::vector<std::string> a{"upload", "--server", server_->Url(), "--user", kUser};
    if (skip) a.push_back("--skip-uploaded");
    a.push_back(Utf8Of(dir_ / "cfdi"));
    return Run(a);
  }

  // The outcome of each row by file name.
  static std::map<std::string, std::string> Outcomes(const Result& r) {
    // The summary line has no "path" and is left out. Rows are keyed by bare file name, so files
    // of the same name in two folders would share one entry.
    std::map<std::string, std::string> out;
    for (const json& line : r.lines)
      if (line.contains("path"))
        out[Utf8Of(novu::testing::U8Path(line["path"].get<std::string>()).filename())] =
            line["outcome"];
    return out;
  }

  // Uploads the current service answered, waiting for `expected` of them.
  int Uploads(int expected) const {
    // The count covers the current service only: after StartServer it begins again at zero.
    return server_->CountRequests("POST /api/dorvel/v4/cfdi", expected);
  }

  // The order of declaration matters: dir_ is built from tmp_ and cli_ from dir_, and members are
  // initialised in that order.
  novu::testing::TempFolder tmp_;
  fs::path dir_ = novu::testing::U8Path(tmp_.path());
  novu::testing::CliHome cli_{dir_};
  std::unique_ptr<DevServer> server_;
  int servers_ = 0;
};

TEST_F(CliJournal, ASecondRunWithSkippingUploadsNothingAndSaysSo) {
  ASSERT_TRUE(StartServer().Ok());
  AddFile("uno.xml", Cfdi33(kA, "XAXX010101000"));
  // Both RFCs are accounts, so this file is two uploads and uno.xml one: the 3 the summary must
  // report for two files.
  AddFile("dos.xml", Cfdi33(kA, kB, 2000), 1500);
  const Result first = Upload(true);  // nothing recorded yet: all go
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.Summary()["uploads"], 3);
  EXPECT_EQ(first.Summary()["already_uploaded"], 0);

  const std::time_t before = std::time(nullptr);
  const Result second = Upload(true);
  ASSERT_EQ(second.status, 0) << second.err;
  // Two file rows and the summary. Rows come in path order, so dos.xml is the first and uno.xml
  // the second.
  ASSERT_EQ(second.lines.size(), 3u) << second.out;
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(second.lines[i].dump());
    EXPECT_EQ(second.lines[i]["outcome"], "already_uploaded");
    EXPECT_EQ(second.lines[i]["error"], "");
    EXPECT_EQ(second.lines[i]["uploaded"], false);
  }
  // dos.xml went to both accounts: the note names each, with the local date.
  const std::string note = second.lines[0]["note"];
  // std::regex: GoogleTest's own matcher knows no brackets on Windows.
  EXPECT_TRUE(std::regex_match(note, std::regex("Ya subido a " + kA +
                                                " el [0-3][0-9]/[01][0-9]/20[0-9][0-9] "
                                                "[0-2][0-9]:[0-5][0-9]; Ya subido a " +
                                                kB + " el .*")))
      << note;
  char today[16];
  std::strftime(today, sizeof today, "%d/%m/%Y", std::localtime(&before));
  EXPECT_THAT(note, HasSubstr(today));
  // The summary counts uploads by account but already_uploaded by file: the three uploads of the
  // first run are two skipped files here.
  const json s = second.Summary();
  EXPECT_EQ(s["uploads"], 0);
  EXPECT_EQ(s["already_uploaded"], 2);
  EXPECT_EQ(s["uploaded"], 0);
  EXPECT_EQ(s["failed"], 0);
  EXPECT_EQ(Uploads(3), 3) << "the second run sent nothing";

  // Without the option a run keeps its old behaviour: it uploads again and
  // the service refuses what it already holds.
  const Result third = Upload(false);
  // Status 3 means that the run finished but some upload failed; here the service, the same one as
  // before, refuses what it has.
  EXPECT_EQ(third.status, 3);
  EXPECT_THAT(third.lines[1]["error"].get<std::string>(), HasSubstr("ya existe"));
}

// Twelve files of which some failed on a dropped connection: the retry
// uploads those and nothing else.
TEST_F(CliJournal, ARunAfterAPartialFailureUploadsOnlyWhatFailed) {
  ASSERT_TRUE(StartServer({"--drop-rfc", kB}).Ok());
  // i = 0, 4 and 8 go to kB, whose connections are dropped: f10, f14 and f18 fail and the other
  // nine reach kA. The last argument differs for each file so that no two have the same bytes,
  // which the journal would take for one document.
  for (int i = 0; i < 12; ++i)
    AddFile("f" + std::to_string(10 + i) + ".xml",
            Cfdi33(i % 4 == 0 ? kB : kA, "XAXX010101000", 600 + i));
  const Result first = Upload(false);
  ASSERT_EQ(first.status, 3) << first.err;
  EXPECT_EQ(first.Summary()["failed"], 3);

  // The new service drops nothing and has an empty store. It would accept all twelve files, so the
  // three it receives show that the journal held back the rest.
  ASSERT_TRUE(StartServer().Ok());
  const Result retry = Upload(true);
  ASSERT_EQ(retry.status, 0) << retry.err;
  for (const auto& [name, outcome] : Outcomes(retry)) {
    // Takes the number back out of the name: "f14.xml" gives 14, then i = 4, a multiple of 4 and
    // so one of the failed files.
    const int i = std::stoi(name.substr(1)) - 10;
    EXPECT_EQ(outcome, i % 4 == 0 ? "uploaded" : "already_uploaded") << name;
  }
  EXPECT_EQ(retry.Summary()["uploads"], 3);
  EXPECT_EQ(retry.Summary()["already_uploaded"], 9);
  EXPECT_EQ(Uploads(3), 3);
}

// The journal knows documents by their bytes: a renamed file is the same
// document, a changed one is not, a PDF that has appeared since is worth a
// new upload, and an account that refused the file still gets it.
TEST_F(CliJournal, RenamedChangedNewPdfAndASecondAccount) {
  ASSERT_TRUE(StartServer({"--refuse-rfc", kB}).Ok());
  AddFile("renombrar.xml", Cfdi33(kA, "XAXX010101000", 700), 300);
  AddFile("cambiar.xml", Cfdi33(kA, "XAXX010101000", 800));
  AddFile("sinpdf.xml", Cfdi33(kA, "XAXX010101000", 900));
  AddFile("dos-cuentas.xml", Cfdi33(kA, kB, 1000));
  const Result first = Upload(false);
  ASSERT_EQ(first.status, 3) << first.err;  // kB refused dos-cuentas.xml

  // The PDF is renamed along with its XML so that the pair stays together; otherwise the test
  // would change two things at once.
  fs::rename(dir_ / "cfdi" / "renombrar.xml", dir_ / "cfdi" / "renombrada.xml");
  fs::rename(dir_ / "cfdi" / "renombrar.pdf", dir_ / "cfdi" / "renombrada.pdf");
  // The same name with other bytes, to be uploaded again. The next file is the reverse: its XML is
  // written with the same arguments as before and only the PDF is new.
  AddFile("cambiar.xml", Cfdi33(kA, "XAXX010101000", 850));
  AddFile("sinpdf.xml", Cfdi33(kA, "XAXX010101000", 900), 200);

  auto& server = StartServer();
  ASSERT_TRUE(server.Ok());
  const Result second = Upload(true);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(Outcomes(second), (std::map<std::string, std::string>{
                                  {"cambiar.xml", "uploaded"},
                                  {"dos-cuentas.xml", "uploaded"},
                                  {"renombrada.xml", "already_uploaded"},
                                  {"sinpdf.xml", "uploaded"},
                              }));
  // One upload each for cambiar.xml and sinpdf.xml, and one for dos-cuentas.xml, which goes to kB
  // alone because kA took it in the first run.
  EXPECT_EQ(Uploads(3), 3);
  EXPECT_TRUE(fs::exists(server.Store() / kB / "dos-cuentas.xml"));
  EXPECT_FALSE(fs::exists(server.Store() / kA / "dos-cuentas.xml")) << "uploaded to the other only";
  EXPECT_TRUE(fs::exists(server.Store() / kA / "sinpdf.pdf"));
  // dos-cuentas.xml counts as uploaded, but its row must still mention the account that was
  // skipped.
  for (const json& line : second.lines) {
    if (line.value("path", "").find("dos-cuentas") != std::string::npos) {
      EXPECT_THAT(line["note"].get<std::string>(), HasSubstr("Ya subido a " + kA));
    }
  }
}

// Whatever is wrong with the journal, the run uploads everything and says
// that the journal is unavailable on stderr and in the error log.
TEST_F(CliJournal, AJournalThatCannotBeUsedNeverBlocksTheUpload) {
  // Each case spoils the journal's path in its own way and names a word that only its own message
  // should contain, next to the notice common to both.
  const struct {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    const char* says;
  } cases[] = {
      {"corrupt",
       [](const fs::path& p) { std::ofstream(p, std::ios::binary) << std::string(8192, 'Z'); },
       "dañado"},
      // A folder where the file should be: no one can create it, root included.
      {"unwritable", [](const fs::path& p) { fs::create_directories(p / "x"); },
       "no se pudo abrir ni crear"},
  };
  AddFile("uno.xml", Cfdi33(kA, "XAXX010101000"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The order counts: what the last case left is cleared, a new service is started so that
    // uno.xml is not refused as a duplicate, and the folder is made before spoil writes into it.
    RemoveJournal();
    ASSERT_TRUE(StartServer().Ok());
    fs::create_directories(ConfigDir());
    c.spoil(JournalPath());
    const Result r = Upload(true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.Summary()["uploads"], 1);
    EXPECT_THAT(r.err, HasSubstr(kUnavailable));
    EXPECT_THAT(r.err, HasSubstr(c.says));
    EXPECT_THAT(LogText(), HasSubstr(std::string(kUnavailable) + "; se sube todo"));
    EXPECT_EQ(Uploads(1), 1);
  }
}

TEST_F(CliJournal, AJournalLockedByAnotherProcessNeverBlocksTheUpload) {
  ASSERT_TRUE(StartServer().Ok());
  AddFile("uno.xml", Cfdi33(kA, "XAXX010101000"));
  // This run creates the journal and records uno.xml. With a usable journal the next run would
  // skip the file, so a second request at the service proves that it went ahead without one.
  ASSERT_EQ(Upload(false).status, 0);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(Utf8Of(JournalPath()).c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const Result r = Upload(true);  // the test process holds the lock throughout
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(r.status, 3) << "uploaded again, and the service refused it: " << r.err;
  EXPECT_THAT(r.err, HasSubstr(kUnavailable));
  EXPECT_THAT(r.err, HasSubstr("bloqueado"));
  EXPECT_EQ(Uploads(2), 2) << "nothing skipped";
}

// The journal was opened, but the entry of an accepted upload cannot be
// written: the row still shows the upload, and the log says what was lost.
TEST_F(CliJournal, AnEntryThatCannotBeWrittenIsLoggedAndTheRowStillShowsTheUpload) {
  // The service holds the upload back until this file appears, which gives the test a moment
  // between the opening of the journal and the writing of the entry.
  const fs::path release = dir_ / "release";
  ASSERT_TRUE(StartServer({"--hold-file", DevServer::PathArg(release)}).Ok());
  AddFile("uno.xml", Cfdi33(kA, "XAXX010101000"));
  // Started as a process and not through Run, which returns only when the command has ended; the
  // test has to act while it is still running.
  novu::testing::Process cli(
      DORVEL_CLI, {"upload", "--server", server_->Url(), "--user", kUser, Utf8Of(dir_ / "cfdi")},
      CliOptions());
  ASSERT_TRUE(cli.Started());
  // The run opened the journal before its first upload went out.
  ASSERT_TRUE(server_->WaitForLines("held POST /api/dorvel/v4/cfdi", 1));
  // The lock must come after the journal was opened and before the upload is released. Any earlier
  // and the journal would be unavailable from the start; any later and the entry might already be
  // written.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(Utf8Of(JournalPath()).c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::ofstream(release) << "go";
  const auto run = cli.Wait();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("\"outcome\":\"uploaded\""));
  EXPECT_THAT(LogText(), HasSubstr("no se registró la subida de " +
                                   Utf8Of(dir_ / "cfdi" / "uno.xml") + " a " + kA));
  EXPECT_THAT(LogText(), HasSubstr("bloqueado"));
  // Run after the lock is gone, so the empty output means that there is no entry, not that the
  // journal could not be read.
  EXPECT_EQ(Run({"history"}).out, "") << "nothing was recorded";
}

// The journal keeps the login's e-mail and never its password, in the
// database or in its write-ahead log.
TEST_F(CliJournal, TheJournalNeverHoldsThePassword) {
  ASSERT_TRUE(StartServer().Ok());
  AddFile("uno.xml", Cfdi33(kA, kB), 100);
  ASSERT_EQ(Upload(false).status, 0);
  std::string bytes;
  // A recent entry may still be only in the write-ahead log and not in the main file, so both are
  // searched.
  for (const char* suffix : {"", "-wal"})
    bytes += ReadAll(Utf8Of(fs::path(JournalPath()).concat(suffix)));
  // Checked first because the searches that follow would also succeed on empty text.
  ASSERT_THAT(bytes, HasSubstr(kUser)) << "the journal was read";
  EXPECT_EQ(bytes.find(kPass), std::string::npos);
  EXPECT_EQ(bytes.find("cfdi:Comprobante"), std::string::npos) << "no document content";
}

TEST_F(CliJournal, HistoryPrintsEntriesNewestFirstAndFilters) {
  ASSERT_TRUE(StartServer().Ok());
  Result empty = Run({"history"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "") << "no journal yet: no entries";

  fs::create_directories(dir_ / "cfdi" / "enero");
  // Two accounts make two entries; b.xml below adds a third. a.xml is deleted before the second
  // upload, which runs without skipping and would otherwise be refused for it. Its entries must
  // stay in the history although the file is gone.
  AddFile("enero/a.xml", Cfdi33(kA, kB));
  ASSERT_EQ(Upload(false).status, 0);
  fs::create_directories(dir_ / "cfdi" / "febrero");
  const std::string uuid = "9D81C696-0401-4F85-B703-6E0D3AFD6056";
  AddFile("febrero/b.xml", Cfdi40(kB, "XAXX010101000", uuid), 10);
  fs::remove(dir_ / "cfdi" / "enero" / "a.xml");
  ASSERT_EQ(Upload(false).status, 0);

  const Result all = Run({"history"});
  ASSERT_EQ(all.status, 0) << all.err;
  ASSERT_EQ(all.lines.size(), 3u) << all.out;
  const json& newest = all.lines[0];
  EXPECT_THAT(newest["path"].get<std::string>(), HasSubstr("b.xml"));
  EXPECT_EQ(newest["rfc"], kB);
  EXPECT_EQ(newest["name"], "b");
  EXPECT_EQ(newest["email"], kUser);
  EXPECT_TRUE(std::regex_match(
      newest["time"].get<std::string>(),
      std::regex("20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z")))
      << newest["time"];
  // A SHA-256 in hexadecimal is 64 digits long. The entry for a.xml, which had no PDF, has null
  // for the second sum and not an empty string.
  EXPECT_EQ(newest["xml_sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(newest["pdf_sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(all.lines[1]["pdf_sha256"], nullptr);
  EXPECT_EQ(newest["uuid"], uuid);
  EXPECT_EQ(all.lines[1]["uuid"], "") << "a file without a stamp";
  EXPECT_EQ(all.lines[1]["size"], Cfdi33(kA, kB).size());

  char tomorrow[16];
  // One day ahead in local time, later than any entry made here, so --since with it must leave
  // nothing.
  const std::time_t t = std::time(nullptr) + 86400;
  std::strftime(tomorrow, sizeof tomorrow, "%Y-%m-%d", std::localtime(&t));
  // Of the three entries kA has one and kB two. --path matches any part of the path, so "ener"
  // would find enero, but a later --path replaces it. --uuid compares upper and lower case as
  // written, and filters of different kinds must all hold.
  const struct {
    std::vector<std::string> args;
    size_t rows;
  } cases[] = {
      {{"--rfc", kB}, 2},
      {{"--rfc=" + kA}, 1},
      {{"--rfc", kA, "--rfc", kB}, 2},  // the last one stands
      {{"--rfc="}, 3},                  // empty: every account
      {{"--rfc=", "--path="}, 3},
      {{"--path", "--rfc"}, 0},  // a value, whatever it looks like
      {{"--path=ener", "--path", "febrero"}, 1},
      {{"--path", "enero"}, 2},
      {{"--path", "febrero", "--rfc", kA}, 0},
      {{"--since", "2000-01-01"}, 3},
      {{"--since", "2000-02-29"}, 3},
      {{"--since", tomorrow}, 0},
      {{"--since", "2000-01-01T00:00:00Z", "--path", "febrero"}, 1},
      {{"--uuid", uuid}, 1},
      {{"--uuid=" + uuid, "--rfc", kA}, 0},
      {{"--uuid", "9d81c696-0401-4f85-b703-6e0d3afd6056"}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"history"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(r.lines.size(), c.rows) << ::testing::PrintToString(c.args);
  }
  // 2100 is no leap year, while 2000, accepted above, is one. "2026--1-01" has the right length
  // and a month that a lenient number parser would read as -1.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"history", "--since", "2026-02-30"},
        {"history", "--since", "2100-02-29"},
        {"history", "--since", "2026-04-31"},
        {"history", "--since", "2026-13-01"},
        {"history", "--since", "2026--1-01"},
        {"history", "--rfc"},
        {"history", "--uuid"},
        {"history", "--desde", "x"},
        {"history", "carpeta"}}) {
    const Result r = Run(bad);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(bad);
    EXPECT_THAT(r.err, HasSubstr("uso:"));
  }
}

// What history says of a line it cannot take: the first fault from the left.
TEST_F(CliJournal, HistoryUsageErrorsSayWhatIsWrong) {
  // A date that doesn't exist, an empty value and plain words all get this same text.
  const std::string since = "--since necesita una fecha AAAA-MM-DD o una hora AAAA-MM-DDTHH:MM:SSZ";
  // The order of the arguments decides the message: "carpeta" before a bare --rfc complains of the
  // folder, and "--since mañana" before --desde of the date. A wrong --since is reported even when
  // a correct one came earlier.
  const struct {
    std::vector<std::string> args;  // after "history"
    std::string says;
  } cases[] = {
      {{"--rfc"}, "--rfc necesita un valor"},
      {{"--uuid", "x", "--path"}, "--path necesita un valor"},
      {{"--desde", "x"}, "opción desconocida: '--desde'"},
      {{"--desde=x"}, "opción desconocida: '--desde=x'"},
      {{"carpeta"}, "history no recibe carpetas ni archivos"},
      {{"--rfc", "x", "carpeta"}, "history no recibe carpetas ni archivos"},
      {{"carpeta", "--rfc"}, "history no recibe carpetas ni archivos"},
      {{"/x"}, "history no recibe carpetas ni archivos"},
      {{"--"}, "opción desconocida: '--'"},
      {{"--", "--rfc", "x"}, "opción desconocida: '--'"},
      {{"-"}, "opción desconocida: '-'"},
      {{"-5"}, "opción desconocida: '-5'"},
      {{"--help"}, "opción desconocida: '--help'"},
      {{"-h"}, "opción desconocida: '-h'"},
      {{"--since=2026-02-30"}, since},
      {{"--since="}, since},
      {{"--since", "2026-01-01", "--since", "mañana"}, since},
      {{"--since", "mañana", "--desde"}, since},
      {{"--desde", "--since", "mañana"}, "opción desconocida: '--desde'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"history"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(c.args);
    // Compares everything before the usage text, so a second complaint or a missing line break
    // would show, while the wording of the usage itself is left open.
    EXPECT_EQ(r.err.substr(0, r.err.find("uso:")), "dorvel-cli: " + c.says + "\n")
        << ::testing::PrintToString(c.args);
  }
}

}  // namespace

#else
// Without the service the suite still has one test, reported as skipped, so that its absence shows
// in the results.
TEST(CliJournal, NeedsTheStandInService) { GTEST_SKIP() << "dorvel-dev-server is not built"; }
#endif
