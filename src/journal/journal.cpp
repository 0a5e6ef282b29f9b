#include "journal/journal.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/files.h"

namespace novu::journal {

namespace {

// Each version's step from the one before; index 0 makes version 1 from an
// empty file. A later version appends its step and raises kSchemaVersion.
const char* const kMigrations[] = {
    "CREATE TABLE uploads ("
    " id INTEGER PRIMARY KEY,"
    " xml_sha256 TEXT NOT NULL,"
    " pdf_sha256 TEXT NOT NULL,"  // '' when the upload had no PDF
    " rfc TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " path TEXT NOT NULL,"
    " size INTEGER NOT NULL,"
    " uploaded_at TEXT NOT NULL,"  // UTC, as UtcText writes it: sorts as it reads
    " email TEXT NOT NULL);"
    "CREATE INDEX uploads_by_document ON uploads (xml_sha256, rfc);"
    "CREATE INDEX uploads_by_time ON uploads (uploaded_at);",
    // The invoice's own identity, so that the same CFDI in other bytes (saved
    // again by another program) is known too; '' for what was recorded before.
    "ALTER TABLE uploads ADD COLUMN uuid TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX uploads_by_invoice ON uploads (uuid, rfc);",
};
static_assert(std::size(kMigrations) == kSchemaVersion);

// What went wrong, and what the user can do about it, in their words.
std::string Explain(int code, const std::string& path) {
  switch (code & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return "el archivo " + path +
             " está dañado o no es un registro de subidas; muévalo a otra carpeta o bórrelo y el "
             "programa empezará uno nuevo";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "otro programa mantiene bloqueado el archivo " + path +
             "; espere a que termine o ciérrelo y vuelva a subir";
    case SQLITE_CANTOPEN:
      return "no se pudo abrir ni crear el archivo " + path +
             "; revise que su carpeta exista, que se pueda escribir en ella y que no haya una "
             "carpeta con ese nombre";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return "no se puede escribir en el archivo " + path + "; revise sus permisos";
    case SQLITE_FULL:
      return "el disco del archivo " + path + " está lleno; libere espacio";
    case SQLITE_IOERR:
      return "falló la lectura o escritura del archivo " + path + "; revise el disco";
    default:
      return "falló el archivo " + path;
  }
}

// SQLite binds text with a length that must fit an int.
void BindText(sqlite3_stmt* stmt, int i, const std::string& text) {
  sqlite3_bind_text(stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Valid until the statement steps on or is reset.
std::string_view ColumnView(sqlite3_stmt* stmt, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)))
           : std::string_view();
}

std::string ColumnText(sqlite3_stmt* stmt, int i) { return std::string(ColumnView(stmt, i)); }

// The columns an Entry is read back from, in this order; the UUID is last, as
// a journal from before it has no such column.
constexpr char kColumns[] = "xml_sha256, pdf_sha256, rfc, name, path, size, uploaded_at, email";
constexpr int kFirstWithUuid = 2;

Entry ReadEntry(sqlite3_stmt* stmt) {
  Entry e;
  e.xmlSha256 = ColumnText(stmt, 0);
  e.pdfSha256 = ColumnText(stmt, 1);
  e.rfc = ColumnText(stmt, 2);
  e.name = ColumnText(stmt, 3);
  e.path = ColumnText(stmt, 4);
  e.size = sqlite3_column_int64(stmt, 5);
  e.time = ParseUtcText(ColumnText(stmt, 6)).value_or(0);
  e.email = ColumnText(stmt, 7);
  e.uuid = ColumnText(stmt, 8);
  return e;
}

}  // namespace

std::int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
  namespace ch = std::chrono;
  // A day past the month's end counts on into the next month, as sys_days
  // defines it; ParseUtcText refuses such texts.
  const ch::sys_days date{ch::year_month_day{ch::year{year},
                                             ch::month{static_cast<unsigned>(month)},
                                             ch::day{static_cast<unsigned>(day)}}};
  return ch::sys_seconds{date}.time_since_epoch().count() + hour * 3600 + minute * 60 + second;
}

std::string UtcText(std::int64_t time) {
  namespace ch = std::chrono;
  const ch::sys_seconds at{ch::seconds{time}};
  const ch::sys_days date = ch::floor<ch::days>(at);
  const ch::year_month_day ymd{date};
  const ch::hh_mm_ss clock{at - date};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return buf;
}

std::optional<std::int64_t> ParseUtcText(const std::string& text) {
  int y, mo, d, h, mi, s;
  char z = 0;
  if (text.size() != 20 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 ||
      z != 'Z' || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
    return std::nullopt;
  const std::int64_t t = UtcSeconds(y, mo, d, h, mi, s);
  if (UtcText(t) != text) return std::nullopt;  // 31 February and the like
  return t;
}

Error Journal::Fail(const std::string& what) const {
  return Error::Of(Explain(sqlite3_extended_errcode(db_), path_) + " (" + what + ": " +
                   sqlite3_errmsg(db_) + ")");
}

std::string Journal::Columns() const {
  return std::string(kColumns) + (version_ >= kFirstWithUuid ? ", uuid" : ", '' AS uuid");
}

Error Journal::Prepare(sqlite3_stmt** stmt, const char* sql) {
  if (sqlite3_prepare_v2(db_, sql, -1, stmt, nullptr) != SQLITE_OK) return Fail("prepare");
  return {};
}

Result<std::unique_ptr<Journal>> Journal::Open(const std::string& path, int busyTimeoutMs) {
  // It holds the accounts' RFCs, the files' paths and the login's e-mail:
  // for the user alone. SQLite gives its -wal and -shm the database's own
  // permissions; ones an older version left readable are set back too.
  if (Error e = platform::MakePrivateFile(path))
    return {nullptr, Error::Of(Explain(SQLITE_CANTOPEN, path) + " (" + e.Text() + ")")};
  for (const char* companion : {"-wal", "-shm"}) {
    if (!platform::IsMissing(path + companion)) (void)platform::MakePrivateFile(path + companion);
  }
  sqlite3* db = nullptr;
  // SQLite takes the path as UTF-8 on every system.
  const int rc =
      sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
  std::unique_ptr<Journal> j(new Journal(db, path));
  if (rc != SQLITE_OK) return {nullptr, j->Fail("open")};
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, busyTimeoutMs);

  const auto exec = [&](const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  };
  // WAL: readers and one writer at a time never wait on each other, so the
  // window and a command-line run share the journal. NORMAL: an entry is one
  // write to the WAL, which the system keeps when the program crashes; the
  // WAL reaches the disk at each checkpoint and when the journal is closed.
  // A power loss during a run may lose that run's latest entries (a re-run
  // then uploads those files again and the service refuses them), never the
  // file itself. FULL would wait for the disk after every accepted upload,
  // which made a first run of small files several times as long.
  if (exec("PRAGMA journal_mode=WAL") != SQLITE_OK) return {nullptr, j->Fail("journal_mode")};
  if (exec("PRAGMA synchronous=NORMAL") != SQLITE_OK) return {nullptr, j->Fail("synchronous")};

  // The version check and the migration are one write transaction: two
  // programs opening a new journal at once make its tables once. Taking the
  // write lock here also tells a journal locked for good from the start of
  // a run, not half way through it.
  if (exec("BEGIN IMMEDIATE") != SQLITE_OK) return {nullptr, j->Fail("begin")};
  sqlite3_stmt* stmt = nullptr;
  int version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    version = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  if (version < 0) {
    Error e = j->Fail("user_version");
    exec("ROLLBACK");
    return {nullptr, std::move(e)};
  }
  if (version > kSchemaVersion) {
    exec("ROLLBACK");
    return {nullptr,
            Error::Of("el archivo " + path + " es de una versión más nueva del programa (" +
                      std::to_string(version) +
                      "); use esa versión o mueva el archivo a otra carpeta")};
  }
  for (int v = version; v < kSchemaVersion; ++v) {
    if (exec(kMigrations[v]) != SQLITE_OK) {
      Error e = j->Fail("migrate to " + std::to_string(v + 1));
      exec("ROLLBACK");
      return {nullptr, std::move(e)};
    }
  }
  if (version != kSchemaVersion &&
      exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str()) != SQLITE_OK) {
    Error e = j->Fail("user_version");
    exec("ROLLBACK");
    return {nullptr, std::move(e)};
  }
  if (exec("COMMIT") != SQLITE_OK) {
    Error e = j->Fail("commit");
    exec("ROLLBACK");
    return {nullptr, std::move(e)};
  }

  const std::string newest =
      " = ?1 AND rfc = ?2 AND (?3 = '' OR pdf_sha256 <> '') ORDER BY "
      "uploaded_at DESC, id DESC LIMIT 1";
  if (Error e = j->Prepare(
          &j->find_,
          ("SELECT " + j->Columns() + " FROM uploads WHERE xml_sha256" + newest).c_str()))
    return {nullptr, std::move(e)};
  if (Error e =
          j->Prepare(&j->findInvoice_,
                     ("SELECT " + j->Columns() + " FROM uploads WHERE uuid" + newest).c_str()))
    return {nullptr, std::move(e)};
  if (Error e = j->Prepare(&j->record_,
                           "INSERT INTO uploads (xml_sha256, pdf_sha256, rfc, name, path, size, "
                           "uploaded_at, email, uuid) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"))
    return {nullptr, std::move(e)};
  return {std::move(j), {}};
}

Result<std::unique_ptr<Journal>> Journal::OpenToRead(const std::string& path) {
  // A journal never written to is an empty history, not a failure.
  const auto none = [&path]() -> Result<std::unique_ptr<Journal>> {
    return {nullptr, Error::Of("no uploads recorded in " + path, ErrorCode::kNotFound)};
  };
  if (platform::IsMissing(path)) return none();
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
  std::unique_ptr<Journal> j(new Journal(db, path));
  if (rc != SQLITE_OK) return {nullptr, j->Fail("open")};
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_stmt* stmt = nullptr;
  int version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    version = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  if (version < 0) return {nullptr, j->Fail("user_version")};
  if (version == 0) return none();  // created, never written: no rows yet
  if (version > kSchemaVersion)
    return {nullptr,
            Error::Of("el archivo " + path + " es de una versión más nueva del programa (" +
                      std::to_string(version) + "); use esa versión")};
  // Read as it is: a reader never rewrites the file; the next run upgrades it.
  j->version_ = version;
  return {std::move(j), {}};
}

Journal::~Journal() {
  sqlite3_finalize(find_);
  sqlite3_finalize(findInvoice_);
  sqlite3_finalize(record_);
  // The run's entries to the disk, also while another program keeps the
  // journal open (closing the last connection would do it anyway).
  if (record_) Checkpoint();
  sqlite3_close_v2(db_);
}

Result<std::optional<Entry>> Journal::Newest(sqlite3_stmt* stmt, const std::string& key,
                                             const std::string& pdfSha256, const std::string& rfc) {
  std::lock_guard guard(mu_);
  sqlite3_reset(stmt);
  BindText(stmt, 1, key);
  BindText(stmt, 2, rfc);
  BindText(stmt, 3, pdfSha256);
  const int rc = sqlite3_step(stmt);
  Result<std::optional<Entry>> out;
  if (rc == SQLITE_ROW) {
    out.value = ReadEntry(stmt);
  } else if (rc != SQLITE_DONE) {
    out.err = Fail("find");
  }
  sqlite3_reset(stmt);
  return out;
}

Result<std::optional<Entry>> Journal::Find(const std::string& xmlSha256,
                                           const std::string& pdfSha256, const std::string& rfc) {
  return Newest(find_, xmlSha256, pdfSha256, rfc);
}

Result<std::optional<Entry>> Journal::FindInvoice(const std::string& uuid,
                                                  const std::string& pdfSha256,
                                                  const std::string& rfc) {
  if (uuid.empty()) return {};  // entries without a stamp are no invoice of their own
  return Newest(findInvoice_, uuid, pdfSha256, rfc);
}

Result<std::int64_t> Journal::Count() {
  std::lock_guard guard(mu_);
  sqlite3_stmt* stmt = nullptr;
  if (Error e = Prepare(&stmt, "SELECT count(*) FROM uploads")) return {0, std::move(e)};
  Result<std::int64_t> out{0, {}};
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    out.value = sqlite3_column_int64(stmt, 0);
  } else {
    out.err = Fail("count");
  }
  sqlite3_finalize(stmt);
  return out;
}

Error Journal::ForEachKey(const KeyVisitor& each) {
  std::lock_guard guard(mu_);
  sqlite3_stmt* stmt = nullptr;
  if (Error e = Prepare(&stmt,
                        "SELECT xml_sha256, rfc, pdf_sha256 <> '', uploaded_at, uuid "
                        "FROM uploads"))
    return e;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    each(ColumnView(stmt, 0), ColumnView(stmt, 1), sqlite3_column_int(stmt, 2) != 0,
         ParseUtcText(ColumnText(stmt, 3)).value_or(0), ColumnView(stmt, 4));
  }
  Error err = rc == SQLITE_DONE ? Error() : Fail("keys");
  sqlite3_finalize(stmt);
  return err;
}

Error Journal::Checkpoint() {
  std::lock_guard guard(mu_);
  if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) !=
      SQLITE_OK)
    return Fail("checkpoint");
  return {};
}

Error Journal::Record(const Entry& entry) {
  std::lock_guard guard(mu_);
  return Insert(entry);
}

Error Journal::RecordAll(const std::vector<Entry>& entries) {
  std::lock_guard guard(mu_);
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
    return Fail("begin");
  for (const Entry& e : entries) {
    if (Error err = Insert(e)) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return err;
    }
  }
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Error err = Fail("commit");
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return err;
  }
  return {};
}

Error Journal::Insert(const Entry& entry) {
  sqlite3_reset(record_);
  BindText(record_, 1, entry.xmlSha256);
  BindText(record_, 2, entry.pdfSha256);
  BindText(record_, 3, entry.rfc);
  BindText(record_, 4, entry.name);
  BindText(record_, 5, entry.path);
  sqlite3_bind_int64(record_, 6, entry.size);
  BindText(record_, 7, UtcText(entry.time));
  BindText(record_, 8, entry.email);
  BindText(record_, 9, entry.uuid);
  const int rc = sqlite3_step(record_);
  Error err = rc == SQLITE_DONE ? Error() : Fail("record");
  sqlite3_reset(record_);
  sqlite3_clear_bindings(record_);
  return err;
}

Result<std::vector<Entry>> Journal::History(const Filter& filter) {
  const std::string sql = "SELECT " + Columns() +
                          " FROM uploads WHERE uploaded_at >= ?1 AND (?2 = '' OR rfc = ?2) AND "
                          "(?3 = '' OR instr(path, ?3) > 0) AND " +
                          (version_ >= kFirstWithUuid ? "(?4 = '' OR uuid = ?4)" : "?4 = ''") +
                          " ORDER BY uploaded_at DESC, id DESC";
  std::lock_guard guard(mu_);
  sqlite3_stmt* stmt = nullptr;
  if (Error e = Prepare(&stmt, sql.c_str())) return {{}, std::move(e)};
  BindText(stmt, 1, filter.since > 0 ? UtcText(filter.since) : std::string());
  BindText(stmt, 2, filter.rfc);
  BindText(stmt, 3, filter.pathPart);
  BindText(stmt, 4, filter.uuid);
  Result<std::vector<Entry>> out;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) out.value.push_back(ReadEntry(stmt));
  if (rc != SQLITE_DONE) out.err = Fail("history");
  sqlite3_finalize(stmt);
  return out;
}

}  // namespace novu::journal
