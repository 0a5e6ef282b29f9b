#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/dorvel.h"
#include "common/error.h"
#include "engine/row.h"
#include "engine/run_display.h"
#include "engine/same_invoice.h"
#include "engine/upload.h"
#include "engine/upload_journal.h"

namespace novu::shell {
class ErrorLog;
}

namespace novu::engine {

// Everything one run shares between its coordinator and its workers. The
// row list is the run's own copy of the references it started with, so a
// rescan or reset meanwhile neither shortens it nor swaps rows under it.
struct Run {
  Run(FileList rows, std::vector<std::string> cuentas, std::atomic<bool>& cancel, RunDisplay& disp,
      shell::ErrorLog& errlog, const RunClock& runClock, api::Client& service,
      std::function<api::LoginResult()> logInAgain)
      : model(std::move(rows)),
        accesos(std::move(cuentas)),
        cancelarsubida(cancel),
        display(disp),
        log(errlog),
        clock(runClock),
        client(service),
        relogin(std::move(logInAgain)) {}

  double Now() const { return clock(); }
  double SecondsSince(double start) const { return Now() - start; }

  const FileList model;
  const std::vector<std::string> accesos;
  std::atomic<bool>& cancelarsubida;
  RunDisplay& display;
  shell::ErrorLog& log;
  const RunClock clock;

  // The run lock guards the totals and nothing else; no display, log or
  // service call is made while it is held.
  std::mutex lock;
  double totalcfdis = 0;
  double totaltamano = 0;
  int duplicates = 0;  // rows left out as the same CFDI as an earlier row

  // Rows whose worker has ended, whatever its outcome: the progress value.
  // Guarded by the run lock too.
  int ended = 0;

  double exectime = 0;
  int totalxml = 0;

  // Set before the coordinator starts; null when the run keeps no journal.
  std::unique_ptr<RunJournal> journal;
  std::unique_ptr<SameInvoices> same;  // set before the coordinator starts

  // The service every upload goes to, within the client's bounds and the
  // run's cancel flag.
  api::Client& client;
  // Logs in once more with the press's credentials, when the service stops
  // taking the token during the run.
  const std::function<api::LoginResult()> relogin;
  std::mutex reloginMu;  // held across that login: the others wait for its outcome
  bool reloginTried = false;
  Error reloginErr;

  // Uploads tried in the current batch, and those of them that failed for the
  // transport, with the last such failure; under the run lock.
  int batchUploads = 0;
  int batchTransportFailures = 0;
  std::string transportCause;

  // Set once, by a worker or the coordinator, when the run must end before
  // its last row: no further worker starts.
  std::atomic<bool> stop{false};
  std::mutex stopMu;
  std::string stopReason;  // under stopMu

  void Stop(const std::string& why) {
    std::lock_guard guard(stopMu);
    if (stop.load()) return;
    stopReason = why;
    stop.store(true);
  }

  // Once per run, whatever the number of workers that met the refusal: the
  // first logs in, the others wait and share its outcome.
  Error RenewLogin() {
    std::lock_guard guard(reloginMu);
    if (!reloginTried) {
      reloginTried = true;
      api::LoginResult result = relogin ? relogin() : api::LoginResult{};
      reloginErr = result.err;
    }
    return reloginErr;
  }

  void CountUpload(const Error& err) {
    std::lock_guard guard(lock);
    ++batchUploads;
    if (err && IsTransportFailure(err.Code())) {
      ++batchTransportFailures;
      transportCause = err.Text();
    }
  }
};

}  // namespace novu::engine
