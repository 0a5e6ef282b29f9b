#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/dorvel.h"
#include "common/error.h"
#include "engine/row.h"
#include "engine/run_display.h"
#include "engine/run_texts.h"
#include "engine/upload_form.h"
#include "engine/upload_journal.h"

namespace novu::shell {
class ErrorLog;
}

namespace novu::engine {

// Seconds on a monotonic clock; read by the coordinator and the workers.
using RunClock = std::function<double()>;

// The "Subir a Dorvel" command and the runs it starts. One instance lives as
// long as the window; Press runs on the window thread.
class UploadCommand {
 public:
  // `client`: the service the presses log in to and upload to, within its
  // bounds; the cancel flag is added by each run. `clock`: the monotonic
  // clock runs time themselves with, in seconds; by default (empty) the
  // steady clock. Tests give one whose readings they choose, so that the
  // rate and elapsed texts of a run can be checked exactly.
  UploadCommand(UploadForm& form, RunDisplay& display, shell::ErrorLog& log, api::Client& client,
                std::atomic<bool>& cancelarsubida, RunClock clock = {});
  ~UploadCommand();  // waits for a run still going
  UploadCommand(const UploadCommand&) = delete;
  UploadCommand& operator=(const UploadCommand&) = delete;

  // Submits the form and checks it on the calling thread, then starts the
  // run's own thread, which logs in and runs the coordinator over `model` (the
  // run keeps these row references). Returns without waiting for the network.
  // A failed login is shown and logged from the run's thread; the cancel flag
  // stops the login too. While a run is going (its login included) a press
  // does nothing.
  void Press(const FileList& model);

  // The steps of a press before the run: submit the form, check that both
  // credentials are there, log in. The login's account RFCs, in the service's
  // order; on a failure its error, already shown on the form and logged as a
  // press does. For a run that only looks (the command line's dry run).
  Result<std::vector<std::string>> LogIn();
  // Zeroes the password a LogIn alone left behind (a press does so itself
  // when its run ends). Not while a run is going.
  void ForgetPassword();

  // The journal the next presses record to and skip by; none until set.
  void SetJournal(JournalSetup setup);
  // The folder the rows were scanned from: a row's note names another row
  // relative to it. Until set, by its full path.
  void SetFolder(std::string folder);

  bool Running() const;
  // Blocks until no run is going (for tests and the command-line tool).
  void WaitIdle();

  // Totals of the last run that has ended (its seconds: from the run's start
  // to the end of its last batch); all zero before the first.
  using RunTotals = engine::RunTotals;
  RunTotals LastRun() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace novu::engine
