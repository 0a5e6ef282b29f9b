#include "engine/upload_row.h"

#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/dorvel.h"
#include "engine/same_invoice.h"
#include "engine/upload_journal.h"
#include "files/identify.h"
#include "platform/memory.h"
#include "shell/errorlog.h"

namespace novu::engine {

namespace {

// The row text of an upload cut off by the user's cancel.
constexpr const char* kCancelledText = "Cancelado durante el envío; vuelva a subirlo";

// Counts one more ended row and returns the new count.
int EndRow(Run& run) {
  std::lock_guard guard(run.lock);
  return ++run.ended;
}

// What a worker did with its row: what the display shows at the end, and
// whether the file was large (a megabyte or more).
struct Handled {
  RunDisplay::FinishedRow done;
  bool large = false;
};

// Uploads one row's file to every account that owns it and records the
// outcome in the row and the run's totals.
Handled UploadFile(Run& run, int x) {
  Handled handled;
  RunDisplay::FinishedRow& done = handled.done;
  done.row = x;
  const double start = run.Now();
  const FileDataPtr& item = run.model[static_cast<size_t>(x)];
  // Told to the later rows however this one ends.
  SameInvoices::Turn turn(run.same.get(), static_cast<std::size_t>(x));
  item->ClearResult();

  files::IdentifiedFile identified = files::Identify(item->Path, run.accesos);
  item->SetIdentified(identified.err
                          ? FileData::Identity()
                          : FileData::Identity{identified.file.Version, identified.file.Emisor,
                                               identified.file.Receptor, identified.file.UUID});
  if (!identified.read) {
    item->SetErr(identified.err.Text(), identified.err.Code());
    item->SetOutcome(RowOutcome::kFailed);
    return handled;
  }
  files::File& file = identified.file;
  const double kb =
      static_cast<double>((file.Xml.size() + (file.Pdf ? file.Pdf->size() : 0)) / 1024);

  handled.large = kb >= 1024;
  if (identified.err) {
    item->SetErr(identified.err.Text(), identified.err.Code());
    item->SetOutcome(RowOutcome::kNotCfdi);
    return handled;
  }

  // The decoded document of a large file was just freed; return it before
  // the upload body is built.
  if (handled.large) platform::ReleaseFreeMemory();

  const std::vector<std::string>& owners = identified.owners;
  // Not a failure, yet a row that shows nothing cannot be told from one never
  // handled: it says whose invoice it is.
  item->SetNote(owners.empty() ? files::NoOwnerNote(file.Emisor, file.Receptor) : std::string());

  const RunJournal::Document doc =
      run.journal && !owners.empty() ? run.journal->Hash(file) : RunJournal::Document();
  std::string skipped;  // notes of the accounts left out
  bool anyUploaded = false;
  // What earlier rows of the run did with the same CFDI; waits for them.
  const SameInvoices::Earlier earlier = turn.Arrive(owners.empty() ? std::string() : file.UUID);
  const std::string* duplicateOf = nullptr;  // the earlier row's path, once left out for it
  // The accounts the service now holds this CFDI in, or has answered for it:
  // a later copy of it is left out there. A refusal ("ya existe") counts, for
  // the same invoice under another file name would be stored twice; only a
  // failure that left the service's answer unknown leaves the account to the
  // next copy.
  std::vector<std::string> answeredFor;

  // Every account gets the same body; the documents move into it once
  // instead of being copied per account (they can be tens of megabytes).
  const bool hasPdf = file.Pdf.has_value();
  api::AddPayload payload;
  payload.Name = file.Name;
  payload.XmlB64 = std::move(file.Xml);
  if (hasPdf) payload.PdfB64 = std::move(*file.Pdf);

  bool anyFailed = false;
  for (const std::string& cuenta : owners) {
    if (const std::string note = run.journal ? run.journal->AlreadyUploaded(doc, cuenta) : "";
        !note.empty()) {
      skipped += (skipped.empty() ? "" : "; ") + note;
      continue;
    }
    if (const std::string* first = earlier.UploadedBy(cuenta)) {
      // One note for the row, naming the first row it repeats.
      if (!duplicateOf) duplicateOf = first;
      continue;
    }
    if (hasPdf) item->SetIsPdf(true);
    api::AddResult result = run.client.AddCfdi(cuenta, payload, &run.cancelarsubida);
    if (result.err.Code() == ErrorCode::kBadLogin) {
      // The token ran out during the run: the press's credentials once more,
      // then this upload once more.
      if (const Error renewal = run.RenewLogin()) {
        run.Stop(renewal.Text());
        result.err = renewal;
      } else {
        result = run.client.AddCfdi(cuenta, payload, &run.cancelarsubida);
      }
    }
    run.CountUpload(result.err);
    if (result.err.Code() == ErrorCode::kCanceled) {
      // What is left of the file would be cut off the same way.
      anyFailed = true;
      item->SetErr(kCancelledText);
      run.log.LogFailure(result.err.Text());
      ++done.failedUploads;
      break;
    }
    if (result.err) {
      anyFailed = true;
      item->SetErr("ERROR No se pudo subir a cuenta " + cuenta + " - " + result.err.Text(),
                   result.err.Code());
      run.log.LogFailure(result.err.Text());
      ++done.failedUploads;
    } else if (!result.value.Error.empty()) {
      anyFailed = true;
      item->SetErr("ERROR API No se pudo subir a cuenta " + cuenta + " - " + result.value.Error,
                   ErrorCode::kRefused);
      run.log.LogFailure(result.value.Error);
      ++done.failedUploads;
      answeredFor.push_back(cuenta);
    } else {
      {
        std::lock_guard guard(run.lock);
        run.totaltamano += kb;
        run.totalcfdis += 1;
      }
      item->SetUploaded(true);
      item->AddUploadedTo(cuenta);
      answeredFor.push_back(cuenta);
      anyUploaded = true;
      if (run.journal) run.journal->Record(doc, cuenta, payload.Name, item->Path);
    }
  }
  turn.Leave(answeredFor);
  if (duplicateOf) {
    skipped = DuplicateNote(file.UUID, *duplicateOf) + (skipped.empty() ? "" : "; ") + skipped;
  }
  const bool allSkipped = !anyFailed && !anyUploaded && !skipped.empty();
  if (!skipped.empty()) item->SetNote(skipped);
  payload = {};  // the documents are not needed for the texts below
  const RowOutcome outcome = owners.empty() ? RowOutcome::kNoOwner
                             : anyFailed    ? RowOutcome::kFailed
                             : !allSkipped  ? RowOutcome::kUploaded
                             : duplicateOf  ? RowOutcome::kDuplicate
                                            : RowOutcome::kAlreadyUploaded;
  item->SetOutcome(outcome);
  if (outcome == RowOutcome::kDuplicate) {
    std::lock_guard guard(run.lock);
    ++run.duplicates;
  }

  item->SetProccess(run.SecondsSince(start));
  done.lastRow = x + 1 == run.totalxml;

  done.totals.seconds = run.SecondsSince(run.exectime);
  done.totals.totalxml = run.totalxml;
  {
    std::lock_guard guard(run.lock);
    done.totals.totalcfdis = run.totalcfdis;
    done.totals.totaltamano = run.totaltamano;
    done.totals.duplicates = run.duplicates;
  }
  done.cfdi = true;
  return handled;
}

}  // namespace

// A worker's whole life. A failure that escapes the file's handling (memory
// exhausted while reading a huge file, say) becomes the row's message
// instead of ending the process.
void FileWorker(Run& run, int x) {
  RunDisplay::FinishedRow done;
  done.row = x;
  try {
    Handled handled = UploadFile(run, x);
    done = std::move(handled.done);
    // Large documents leave megabytes in this thread's allocator arena; give
    // them back so that six workers on big files do not add up their peaks.
    if (handled.large) platform::ReleaseFreeMemory();
  } catch (const std::exception& e) {
    run.model[static_cast<size_t>(x)]->SetErr(e.what(), ErrorCode::kOther);
    run.model[static_cast<size_t>(x)]->SetOutcome(RowOutcome::kFailed);
    run.log.LogFailure(e.what());
    const int failedUploads = done.failedUploads;  // those before the failure still count
    done = {};
    done.row = x;
    done.failedUploads = failedUploads;
  }
  // The bar counts handled rows, not uploads: a run that handled every row
  // ends full, one whose uploads all failed included.
  done.ended = EndRow(run);
  run.display.RowDone(done);
}

}  // namespace novu::engine
