#include "engine/upload_journal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>

#include "journal/journal.h"
#include "journal/sha256.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "shell/errorlog.h"

namespace novu::engine {

namespace {
// A journal of up to this many entries per row of the run is read whole
// when skipping; a larger one is asked per document, so that a run of a few
// files does not read years of history.
constexpr std::int64_t kReadWholePerRow = 4;

std::string KnownKey(std::string_view xmlSha256, std::string_view rfc) {
  std::string key;
  key.reserve(xmlSha256.size() + 1 + rfc.size());
  key.append(xmlSha256).append(1, '\n').append(rfc);
  return key;
}

// The longest an entry waits for others to share its transaction: what a
// crash of the program may lose, the uploads of this last moment.
constexpr std::chrono::milliseconds kGather{100};
// How often the writer takes what it wrote to the disk during a run. With
// synchronous=NORMAL a commit only reaches the system's cache; left until the
// journal closes, the whole run's pages were written out while the run's end
// waited for them. Done by the writer as it goes, a power loss loses at most
// this moment's entries, and the end waits only for the last of them.
constexpr std::chrono::seconds kToDisk{1};
}  // namespace

std::string JournalUnavailableText(const std::string& cause) {
  return "Registro de subidas no disponible; se sube todo, sin omitir ni registrar nada: " + cause;
}

std::string AlreadyUploadedNote(const std::string& rfc, std::int64_t time) {
  const std::tm tm = platform::LocalTime(static_cast<std::time_t>(time));
  char when[40];
  std::snprintf(when, sizeof when, "%02d/%02d/%04d %02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
  return "Ya subido a " + rfc + " el " + when;
}

std::string SameInvoiceUploadedNote(const std::string& rfc, std::int64_t time,
                                    const std::string& uuid) {
  return AlreadyUploadedNote(rfc, time) + ", el mismo CFDI (UUID " + uuid + ") desde otro archivo";
}

RunJournal::RunJournal(JournalSetup setup, std::string email, shell::ErrorLog& log)
    : setup_(std::move(setup)), email_(std::move(email)), log_(log) {}

RunJournal::~RunJournal() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard guard(queueMu_);
    closing_ = true;
  }
  queued_.notify_one();
  writer_.join();
}

void RunJournal::Open(std::size_t rows, const std::vector<std::string>& cuentas) {
  if (setup_.path.empty()) return;
  Result<std::unique_ptr<journal::Journal>> opened = journal::Journal::Open(setup_.path);
  if (opened.err) {
    const std::string text = JournalUnavailableText(opened.err.Text());
    log_.LogFailure(text);
    if (setup_.unavailable) setup_.unavailable(text);
    return;
  }
  journal_ = std::move(opened.value);
  if (setup_.skipUploaded) {
    const Result<std::int64_t> count = journal_->Count();
    // A journal that cannot be counted is asked per document, which reports
    // its own failures.
    if (!count.err && count.value <= kReadWholePerRow * static_cast<std::int64_t>(rows))
      LoadKeys(cuentas);
  }
  try {
    writer_ = std::thread(&RunJournal::WriteQueued, this);
  } catch (const std::system_error& e) {
    // No thread to be had: each worker writes its own entries.
    log_.LogFailure(e.what());
  }
}

void RunJournal::LoadKeys(const std::vector<std::string>& cuentas) {
  std::unordered_map<std::string, Known> known, invoices;
  const auto take = [](Known& k, bool pdf, std::int64_t time) {
    k.any = std::max(k.any, time);
    if (pdf) k.withPdf = std::max(k.withPdf, time);
  };
  const Error err = journal_->ForEachKey([&](std::string_view xml, std::string_view rfc, bool pdf,
                                             std::int64_t time, std::string_view uuid) {
    if (std::find(cuentas.begin(), cuentas.end(), rfc) == cuentas.end()) return;
    take(known[KnownKey(xml, rfc)], pdf, time);
    if (!uuid.empty()) take(invoices[KnownKey(uuid, rfc)], pdf, time);
  });
  if (err) {
    // Asking per document still works, or reports its own failure there.
    log_.LogFailure("Registro de subidas: no se pudo leer entero, se consulta por archivo: " +
                    err.Text());
    return;
  }
  known_ = std::move(known);
  knownInvoices_ = std::move(invoices);
  inMemory_ = true;
}

void RunJournal::WriteQueued() {
  std::vector<journal::Entry> batch;
  auto lastToDisk = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::unique_lock guard(queueMu_);
      queued_.wait(guard, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closing, and all written
      // Uploads end hundreds of times a second: a moment's wait gathers
      // them into one transaction instead of waking this thread for each.
      queued_.wait_for(guard, kGather, [this] { return closing_; });
      batch.swap(queue_);
    }
    Write(batch);
    batch.clear();
    if (std::chrono::steady_clock::now() - lastToDisk >= kToDisk) {
      // A failure here loses nothing written: the entries stay in the WAL,
      // and the next checkpoint or the close takes them.
      if (Error err = journal_->Checkpoint()) log_.LogFailure("Registro de subidas: " + err.Text());
      lastToDisk = std::chrono::steady_clock::now();
    }
  }
}

void RunJournal::Write(std::vector<journal::Entry>& entries) {
  // The history is read long after, from wherever: a path relative to the
  // folder the run was started in would name nothing by then. Made whole
  // here, on the writer's thread, so that no worker asks the system for it.
  for (journal::Entry& e : entries) e.path = platform::AbsolutePath(e.path);
  if (Error err = journal_->RecordAll(entries)) {
    for (const journal::Entry& e : entries) {
      log_.LogFailure("Registro de subidas: no se registró la subida de " + e.path + " a " + e.rfc +
                      ": " + err.Text());
    }
  }
}

RunJournal::Document RunJournal::Hash(const files::File& file) const {
  Document doc;
  if (!journal_) return doc;
  auto xml = journal::Sha256Hex(file.Xml);
  auto pdf = file.Pdf ? journal::Sha256Hex(*file.Pdf) : Result<std::string>();
  if (const Error& err = xml.err ? xml.err : pdf.err) {
    // Without its hashes the document can be neither looked up nor recorded:
    // it is uploaded, as when the journal cannot be used at all.
    log_.LogFailure("Registro de subidas: no se pudo calcular la huella de " + file.Name +
                    ", se sube sin consultar ni registrar: " + err.Text());
    return doc;
  }
  doc.xmlSha256 = std::move(xml.value);
  doc.pdfSha256 = std::move(pdf.value);
  doc.xmlBytes = static_cast<std::int64_t>(file.Xml.size());
  doc.uuid = file.UUID;
  return doc;
}

std::string RunJournal::AlreadyUploaded(const Document& doc, const std::string& rfc) {
  if (!journal_ || !setup_.skipUploaded || doc.xmlSha256.empty()) return {};
  // The same bytes first, then the same invoice in other bytes.
  if (inMemory_) {
    // An upload without a PDF does not cover the same XML with the PDF that
    // has appeared since.
    const auto newest = [&](const std::unordered_map<std::string, Known>& in,
                            const std::string& key) -> std::int64_t {
      const auto it = in.find(KnownKey(key, rfc));
      if (it == in.end()) return 0;
      return doc.pdfSha256.empty() ? it->second.any : it->second.withPdf;
    };
    if (const std::int64_t time = newest(known_, doc.xmlSha256); time != 0)
      return AlreadyUploadedNote(rfc, time);
    if (doc.uuid.empty()) return {};
    const std::int64_t time = newest(knownInvoices_, doc.uuid);
    return time != 0 ? SameInvoiceUploadedNote(rfc, time, doc.uuid) : std::string();
  }
  const auto failed = [&](const Error& err) {
    // Uploading again costs at most a refusal from the service; skipping a
    // file never uploaded would lose it.
    log_.LogFailure("Registro de subidas: no se pudo consultar, se sube: " + err.Text());
    return std::string();
  };
  const auto found = journal_->Find(doc.xmlSha256, doc.pdfSha256, rfc);
  if (found.err) return failed(found.err);
  if (found.value) return AlreadyUploadedNote(rfc, found.value->time);
  const auto invoice = journal_->FindInvoice(doc.uuid, doc.pdfSha256, rfc);
  if (invoice.err) return failed(invoice.err);
  return invoice.value ? SameInvoiceUploadedNote(rfc, invoice.value->time, doc.uuid)
                       : std::string();
}

void RunJournal::Record(const Document& doc, const std::string& rfc, const std::string& name,
                        const std::string& path) {
  if (!journal_ || doc.xmlSha256.empty()) return;
  journal::Entry entry;
  entry.xmlSha256 = doc.xmlSha256;
  entry.pdfSha256 = doc.pdfSha256;
  entry.rfc = rfc;
  entry.name = name;
  entry.path = path;
  entry.size = doc.xmlBytes;
  entry.email = email_;
  entry.uuid = doc.uuid;
  entry.time = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  if (!writer_.joinable()) {
    std::vector<journal::Entry> one{std::move(entry)};
    Write(one);
    return;
  }
  bool first;
  {
    std::lock_guard guard(queueMu_);
    first = queue_.empty();
    queue_.push_back(std::move(entry));
  }
  // Only the first entry of a gathering wakes the writer: it then waits out
  // the gathering time, and a wake per entry would only have it look and go
  // back to sleep.
  if (first) queued_.notify_one();
}

}  // namespace novu::engine
