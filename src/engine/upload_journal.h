#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "files/load.h"

namespace novu::journal {
class Journal;
struct Entry;
}  // namespace novu::journal
namespace novu::shell {
class ErrorLog;
}

namespace novu::engine {

// What an upload run does with the upload journal.
struct JournalSetup {
  std::string path;  // the journal's file; empty: no journal at all
  // Leave out a (file, account) pair the journal shows as already uploaded.
  bool skipUploaded = false;
  // Told, from the run's coordinator, when the journal cannot be used; the
  // text is logged as well. The run then uploads everything and records
  // nothing.
  std::function<void(const std::string& text)> unavailable;
};

// The journal as one run uses it: opened as the run starts, consulted
// before each upload to an account and written after each accepted one. A
// failure never stops an upload; it is logged and the run goes on.
//
// Entries are written by a thread of the journal's own, in one transaction
// for whatever the workers have handed over in the last tenth of a second: a
// worker never waits for the file, and a run of small files writes each page
// once per transaction instead of once per upload. The entries are all
// written when the RunJournal is destroyed.
class RunJournal {
 public:
  RunJournal(JournalSetup setup, std::string email, shell::ErrorLog& log);
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  // Writes what is still queued, then closes the journal.
  RunJournal& operator=(const RunJournal&) = delete;

  // Coordinator, before the first worker starts, with the number of rows
  // the run will look up and the login's accounts.
  void Open(std::size_t rows, const std::vector<std::string>& cuentas);

  // The documents as the journal knows them, hashed from the bytes the run
  // has already read. Empty when the journal is not in use, or when hashing
  // failed (logged): such a document is uploaded without being looked up or
  // recorded.
  struct Document {
    std::string xmlSha256, pdfSha256;
    std::int64_t xmlBytes = 0;
    std::string uuid;  // the stamp's; empty without one
  };
  Document Hash(const files::File& file) const;

  // When skipping and the journal holds this document for `rfc`, or another
  // file of the same UUID: the row's note saying so. Empty: upload it.
  std::string AlreadyUploaded(const Document& doc, const std::string& rfc);
  // After the service accepted `doc` for `rfc`: queues the entry, stamped
  // with the time now.
  void Record(const Document& doc, const std::string& rfc, const std::string& name,
              const std::string& path);

 private:
  const JournalSetup setup_;
  const std::string email_;
  shell::ErrorLog& log_;
  void WriteQueued();                                // the writer thread
  void Write(std::vector<journal::Entry>& entries);  // makes their paths whole

  void LoadKeys(const std::vector<std::string>& cuentas);

  std::unique_ptr<journal::Journal> journal_;  // null until opened, or when it could not be

  // When skipping over a journal not much larger than the run, its entries
  // for the login's accounts are read once as the run starts and looked up
  // here, without a lock: one statement per document made six workers queue
  // for the connection. Keyed by the XML's hash followed by the account;
  // written only by Open.
  struct Known {
    std::int64_t any = 0;      // newest time of an entry; 0: none
    std::int64_t withPdf = 0;  // newest time of an entry that had a PDF; 0: none
  };
  std::unordered_map<std::string, Known> known_;
  std::unordered_map<std::string, Known> knownInvoices_;  // keyed by the UUID and the account
  bool inMemory_ = false;

  std::mutex queueMu_;
  std::condition_variable queued_;
  std::vector<journal::Entry> queue_;  // guarded by queueMu_
  bool closing_ = false;               // guarded by queueMu_
  std::thread writer_;                 // not joinable: Record writes at once
};

// What a run says when the journal cannot be used; `cause` is the journal's error.
std::string JournalUnavailableText(const std::string& cause);

// "Ya subido a <rfc> el <local date and time>", the time given in seconds
// since 1970 (UTC) and shown in the computer's time zone as DD/MM/AAAA HH:MM.
std::string AlreadyUploadedNote(const std::string& rfc, std::int64_t time);
// The same for another file of the same CFDI: "Ya subido a <rfc> el <date and
// time>, el mismo CFDI (UUID <uuid>) desde otro archivo".
std::string SameInvoiceUploadedNote(const std::string& rfc, std::int64_t time,
                                    const std::string& uuid);

}  // namespace novu::engine
