#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "files/files.h"

namespace novu::shell {
class ErrorLog;
}

namespace novu::engine {

// How the coordinator and the workers update the window. Every call returns
// once the operation has been carried out, so each thread's updates appear in
// the order it made them. Called from the run's threads.
class RunDisplay {
 public:
  virtual ~RunDisplay() = default;
  virtual void SetProgressRange(int max) = 0;                  // pb: 0 .. max
  virtual void SetProgressValue(int value) = 0;                // pb
  virtual void SetCurrentRow(int row) = 0;                     // tv
  virtual void SetTotalsText(const std::string& text) = 0;     // sbitotaltamano
  virtual void SetElapsedText(const std::string& text) = 0;    // sbitiempo
  virtual void SetProcessedText(const std::string& text) = 0;  // sbistatus
  // The end-of-run sweep: rows n-1 down to 0 made current in turn, so the
  // table ends on row 0. A display may hand it over as one operation as long
  // as it ends in the same state; this one makes each row current in turn.
  virtual void SweepCurrentRows(int n);

  // What a worker shows when its row is done, in this order: the row made
  // current, then row 0 after the list's last row, the three texts when the
  // file was a CFDI, and the progress value. A display may carry it out as
  // one operation; this one makes the single calls in that order.
  struct RowDone {
    int row = 0;
    bool thenFirstRow = false;
    bool texts = false;
    std::string totals, elapsed, processed;
    int progress = 0;
  };
  virtual void ShowRowDone(const RowDone& done);
};

// The login form record.
struct Usuario {
  std::string Correo;
  std::string Password;
};

// What the upload command needs from the window besides the run display: the
// form's data binder and a modal error box. Called on the window thread.
class UploadForm {
 public:
  virtual ~UploadForm() = default;
  // Copies the input fields into `usuario`.
  virtual Error Submit(Usuario& usuario) = 0;
  // Modal message box with the error icon; returns once the user closed it.
  virtual void ShowError(const std::string& title, const std::string& text) = 0;
};

}  // namespace novu::engine

namespace novu::engine {

// Seconds on a monotonic clock; read by the coordinator and the workers.
using RunClock = std::function<double()>;

// The "Subir a Dorvel" command and the runs it starts. One instance lives as
// long as the window; Press runs on the window thread.
class UploadCommand {
 public:
  // `clock`: the monotonic clock runs time themselves with, in seconds; by
  // default (empty) the steady clock. Tests give one whose readings they
  // choose, so that the rate and elapsed texts of a run can be checked exactly.
  UploadCommand(UploadForm& form, RunDisplay& display, shell::ErrorLog& log,
                std::atomic<bool>& cancelarsubida, RunClock clock = {});
  ~UploadCommand();  // waits for a run still going
  UploadCommand(const UploadCommand&) = delete;
  UploadCommand& operator=(const UploadCommand&) = delete;

  // LogIn, then start the run coordinator on its own thread over `model` (the
  // run keeps these row references). Returns once the coordinator has started,
  // or at the first failure. While a run is going a press does nothing.
  void Press(const files::FileList& model);

  // The steps of a press before the run: submit the form, check that both
  // credentials are there, log in. The login's account RFCs, in the service's
  // order; on a failure its error, already shown on the form and logged as a
  // press does. For a run that only looks (the command line's dry run).
  Result<std::vector<std::string>> LogIn();

  bool Running() const;
  // Blocks until no run is going (for tests and the command-line tool).
  void WaitIdle();

  // Totals of the last run that has ended; all zero before the first.
  struct RunTotals {
    double totalcfdis = 0;   // successful uploads (one per file and account)
    double totaltamano = 0;  // KB uploaded
    double seconds = 0;      // from the run's start to the end of its last batch
    int totalxml = 0;        // rows of the run
  };
  RunTotals LastRun() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "%v" of a double: shortest text that reads back the same; exponent form
// from 1e+06 (and below 1e-04), no decimal point for whole values.
std::string FormatV(double value);
// "%6.2f"
std::string Format62(double value);

}  // namespace novu::engine
