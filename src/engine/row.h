#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/error.h"

namespace novu::engine {

// How an upload run's handling of a row ended. Every row of a run ends in
// one of these: a row the run handled in what it made of it, a row it never
// started (cancelled, or the run stopped) in kNotStarted.
enum class RowOutcome : std::uint8_t {
  kPending,   // not handled yet
  kUploaded,  // uploaded to every account that owns it
  kFailed,    // the file could not be read, or an upload failed (Err says why)
  kNoOwner,   // a CFDI that no account of the login issued or received (Note says so)
  kNotCfdi,   // not a CFDI 3.2, 3.3 or 4.0 (Err says why)
  // Skipped on request: the journal shows it already went to every account
  // that owns it (Note says where and when).
  kAlreadyUploaded,
  // Left out: an earlier row of the run carries the same CFDI (its UUID) and
  // uploaded it to every account that owns it, or the journal shows the
  // rest (Note names the earlier row).
  kDuplicate,
  // The run ended before it started the row (Note says so): cancelled, or
  // stopped early. Whatever an earlier run had shown there is gone.
  kNotStarted,
};

// The note of a row that a run never started.
inline constexpr char kNotStartedNote[] = "No iniciado";

// One candidate XML file: one row of the file table and the unit of work of an
// upload run. Records are shared by reference between the row list, the table
// and a run; upload workers write the result fields while the window thread
// paints them, so every field is read and written whole.
class FileData {
 public:
  FileData(std::string path, std::int64_t sizeKb) : Path(std::move(path)), Size(sizeKb) {}
  FileData(const FileData&) = delete;
  FileData& operator=(const FileData&) = delete;

  const std::string Path;   // as the scan produced it
  const std::int64_t Size;  // KB at scan time

  bool IsPdf() const { return isPdf_.load(std::memory_order_acquire); }
  void SetIsPdf(bool v) { isPdf_.store(v, std::memory_order_release); }

  bool Uploaded() const { return uploaded_.load(std::memory_order_acquire); }
  void SetUploaded(bool v) { uploaded_.store(v, std::memory_order_release); }

  double Proccess() const { return proccess_.load(std::memory_order_acquire); }
  void SetProccess(double seconds) { proccess_.store(seconds, std::memory_order_release); }

  std::string Err() const {
    std::lock_guard lock(errMutex_);
    return err_;
  }
  // The failure as an error value: its text and its kind; none when there is
  // no failure.
  Error ErrValue() const {
    std::lock_guard lock(errMutex_);
    return err_.empty() ? Error() : Error::Of(err_, errCode_);
  }
  bool HasErr() const {
    std::lock_guard lock(errMutex_);
    return !err_.empty();
  }
  void SetErr(std::string text, ErrorCode code = ErrorCode::kOther) {
    std::lock_guard lock(errMutex_);
    err_.swap(text);
    errCode_ = code;
  }

  // A word about the row that is not a failure: why a CFDI was not uploaded
  // when nothing went wrong. Each run that identifies the file sets or clears it.
  std::string Note() const {
    std::lock_guard lock(errMutex_);
    return note_;
  }
  void SetNote(std::string text) {
    std::lock_guard lock(errMutex_);
    note_.swap(text);
  }
  // What the table's message column shows: the failure, or else the note.
  std::string Message() const {
    std::lock_guard lock(errMutex_);
    return err_.empty() ? note_ : err_;
  }

  RowOutcome Outcome() const { return outcome_.load(std::memory_order_acquire); }
  void SetOutcome(RowOutcome o) { outcome_.store(o, std::memory_order_release); }

  // What identification found in the file: empty fields until a run
  // identified it as a CFDI.
  struct Identity {
    std::string Version;
    std::string Emisor;
    std::string Receptor;
    std::string UUID;
    friend bool operator==(const Identity&, const Identity&) = default;
  };
  Identity Identified() const {
    std::lock_guard lock(errMutex_);
    return details_ ? details_->identity : Identity();
  }
  void SetIdentified(Identity identity) {
    std::lock_guard lock(errMutex_);
    if (!details_ && identity == Identity()) return;
    Details().identity = std::move(identity);
  }

  // The accounts the last run that handled the row uploaded it to, in the
  // order of the uploads.
  std::vector<std::string> UploadedTo() const {
    std::lock_guard lock(errMutex_);
    return details_ ? details_->uploadedTo : std::vector<std::string>();
  }
  void AddUploadedTo(std::string rfc) {
    std::lock_guard lock(errMutex_);
    Details().uploadedTo.push_back(std::move(rfc));
  }
  void ClearUploadedTo() {
    std::lock_guard lock(errMutex_);
    if (details_) details_->uploadedTo.clear();
  }

  // Forgets what an earlier run left, so that the row shows only what the run
  // about to handle it makes of it: a success never keeps an old failure's
  // colour and text, nor a failure an old check mark.
  void ClearResult() {
    {
      std::lock_guard lock(errMutex_);
      err_.clear();
      note_.clear();
      errCode_ = ErrorCode::kOther;
      if (details_) details_->uploadedTo.clear();
    }
    SetIsPdf(false);
    SetUploaded(false);
    SetProccess(0.0);
    SetOutcome(RowOutcome::kPending);
  }

 private:
  std::atomic<bool> isPdf_{false};
  std::atomic<bool> uploaded_{false};
  std::atomic<RowOutcome> outcome_{RowOutcome::kPending};
  std::atomic<double> proccess_{0.0};
  mutable std::mutex errMutex_;
  std::string err_;
  ErrorCode errCode_ = ErrorCode::kOther;
  std::string note_;
  // Made by the first run that identifies the file: a table of 100,000 rows
  // never handled carries one pointer each instead of five empty fields.
  struct RunDetails {
    Identity identity;
    std::vector<std::string> uploadedTo;
  };
  RunDetails& Details() {
    if (!details_) details_ = std::make_unique<RunDetails>();
    return *details_;
  }
  std::unique_ptr<RunDetails> details_;
};

using FileDataPtr = std::shared_ptr<FileData>;
using FileList = std::vector<FileDataPtr>;

// The row fields a list of rows can be ordered by.
enum class SortColumn {
  Path,
  Pdf,
  Size,
  Uploaded,
  Proccess,
  Err,
  // What identification found, and where the row went.
  Version,
  Emisor,
  Receptor,
  Uuid,
  Cuentas,
};

enum class SortOrder { Ascending, Descending };

// How the file table orders its rows; the default is the order a scan is shown
// and uploaded in: full path, byte by byte.
struct RowOrder {
  SortColumn column = SortColumn::Path;
  SortOrder order = SortOrder::Ascending;
};

// Stable in-place sort of `rows`: texts byte by byte, numbers by value, false
// before true; rows with equal keys keep their relative order in either
// direction. Returns the permutation applied, perm[new] = old, so that a view
// can keep its selection on the same records. Safe on any thread for a list
// nobody else sees; fields a worker is still writing are read once per row.
std::vector<std::size_t> SortRows(FileList& rows, RowOrder order);

}  // namespace novu::engine
