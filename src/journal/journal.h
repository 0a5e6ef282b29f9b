#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace novu::journal {

// The schema version this build writes. A journal of an older version is
// brought up to it when opened; one of a newer version is left alone and
// reported unavailable, never rewritten by a build that does not know it.
inline constexpr int kSchemaVersion = 2;

// How long a statement waits for another process's write lock before the
// journal is reported unavailable. A recording holds it for milliseconds.
inline constexpr int kBusyTimeoutMs = 5000;

// One accepted upload: a document sent to one account. Never a password, a
// token or the documents themselves.
struct Entry {
  std::string xmlSha256;  // lower-case hex of the XML bytes sent
  std::string pdfSha256;  // lower-case hex of the PDF bytes sent; empty without one
  std::string rfc;        // the account it went to
  std::string name;       // the name sent
  std::string path;       // the XML file's path at the time
  std::int64_t size = 0;  // the XML file's bytes at the time
  std::int64_t time = 0;  // seconds since 1970-01-01 00:00 UTC
  std::string email;      // the login's e-mail
  std::string uuid;       // the stamp's UUID as the XML holds it; empty without one
};

// What History returns; an empty field does not filter.
struct Filter {
  std::int64_t since = 0;  // entries at or after this time (seconds, UTC)
  std::string rfc;
  std::string pathPart;  // entries whose path contains these bytes
  std::string uuid;      // entries of this UUID, as written
};

// The upload journal: an SQLite database in WAL mode, shared by the window
// and command-line runs. Every call may come from any thread.
class Journal {
 public:
  // Opens `path` (UTF-8), creating it when missing, and brings its schema up
  // to date. Fails on a file that is not a journal, one that cannot be
  // created, one from a newer build, or one another process keeps locked
  // past the busy time-out. The error says which and names the path.
  static Result<std::unique_ptr<Journal>> Open(const std::string& path,
                                               int busyTimeoutMs = kBusyTimeoutMs);
  // Opens an existing journal for reading only. When there is no file at
  // `path`, or one that was created but never written to, no journal comes
  // back and the error's code is ErrorCode::kNotFound: the history is empty,
  // which is not a failure to show.
  static Result<std::unique_ptr<Journal>> OpenToRead(const std::string& path);

  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // The newest entry that makes uploading this XML to `rfc` again
  // unnecessary: the same XML bytes went to that account, with a PDF then or
  // with none now. An upload without a PDF does not cover the same XML with
  // the PDF that has appeared since.
  Result<std::optional<Entry>> Find(const std::string& xmlSha256, const std::string& pdfSha256,
                                    const std::string& rfc);
  // The same for the invoice itself: the newest entry of the same (non-empty)
  // UUID for `rfc`, whatever bytes carried it, by the same rule for the PDF.
  Result<std::optional<Entry>> FindInvoice(const std::string& uuid, const std::string& pdfSha256,
                                           const std::string& rfc);
  // The number of entries.
  Result<std::int64_t> Count();
  // Hands every entry's key to `each`, in no particular order: the XML's
  // hash, the account, whether a PDF went with it, its time and its UUID. A
  // run that looks up most of a journal reads it once this way instead of one
  // statement per document.
  using KeyVisitor = std::function<void(std::string_view xmlSha256, std::string_view rfc, bool pdf,
                                        std::int64_t time, std::string_view uuid)>;
  Error ForEachKey(const KeyVisitor& each);
  // Adds one entry. It survives a crash of the program at once, and a power
  // loss once the journal has been closed or checkpointed.
  Error Record(const Entry& entry);
  // Adds the entries in one transaction: all of them or, on an error, none.
  Error RecordAll(const std::vector<Entry>& entries);
  // Copies what the WAL holds into the database and waits for the disk, as
  // far as no reader holds it back. Entries are kept from a power loss
  // from then on.
  Error Checkpoint();
  // Entries that pass `filter`, newest first.
  Result<std::vector<Entry>> History(const Filter& filter);

  const std::string& Path() const { return path_; }

 private:
  Journal(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  // The entries' columns as this file holds them, in ReadEntry's order.
  std::string Columns() const;
  Error Fail(const std::string& what) const;
  Error Prepare(sqlite3_stmt** stmt, const char* sql);
  Error Insert(const Entry& entry);  // under mu_
  Result<std::optional<Entry>> Newest(sqlite3_stmt* stmt, const std::string& key,
                                      const std::string& pdfSha256, const std::string& rfc);

  std::mutex mu_;  // one statement at a time on the connection
  sqlite3* db_;
  const std::string path_;
  sqlite3_stmt* find_ = nullptr;
  sqlite3_stmt* findInvoice_ = nullptr;
  sqlite3_stmt* record_ = nullptr;
  // The file's schema version: the current one once Open has brought it up;
  // an older one may be read as it is.
  int version_ = kSchemaVersion;
};

// "2026-03-01T17:05:09Z" for `time` (seconds since 1970, UTC): how the
// journal stores times and the history prints them.
std::string UtcText(std::int64_t time);
// The inverse of UtcText; nullopt for any other text.
std::optional<std::int64_t> ParseUtcText(const std::string& text);
// Seconds since 1970 (UTC) of a civil date and time given in UTC.
std::int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second);

}  // namespace novu::journal
