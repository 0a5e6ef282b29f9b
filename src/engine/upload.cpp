#include "engine/upload.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "config.h"
#include "engine/same_invoice.h"
#include "engine/upload_crew.h"
#include "engine/upload_journal.h"
#include "engine/upload_row.h"
#include "engine/upload_run.h"
#include "shell/errorlog.h"

namespace novu::engine {

using config::NUMRUTINAS;

namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr const char* kServiceDownText = "Dorvel no responde; se detuvo la subida";

// Rows `from` to the end were never started: they say so, and keep nothing
// of an earlier run.
void MarkNotStarted(const FileList& rows, std::size_t from) {
  for (size_t x = from; x < rows.size(); ++x) {
    FileData& row = *rows[x];
    row.ClearResult();
    row.SetNote(kNotStartedNote);
    row.SetOutcome(RowOutcome::kNotStarted);
  }
}

// The run coordinator: batches of NUMRUTINAS workers, each batch waited for
// before the next starts. Once the cancel flag is seen no worker starts,
// and the rows left are marked as never started.
double Coordinate(Run& run) {
  const int n = static_cast<int>(run.model.size());
  run.totalxml = n;
  run.display.RunStarted(n);
  run.exectime = run.Now();
  const int residuo = n % NUMRUTINAS;

  int notStarted = -1;  // the first row left when the run was cancelled
  {
    Crew crew(run);
    for (int w = 0; w < n && notStarted < 0; w += NUMRUTINAS) {
      const int sig = w == n - residuo ? residuo : NUMRUTINAS;
      bool started = false;
      {
        std::lock_guard guard(run.lock);
        run.batchUploads = run.batchTransportFailures = 0;
      }
      for (int x = w; x < w + sig; ++x) {
        if (run.cancelarsubida.load() || run.stop.load()) {
          notStarted = x;
          break;
        }
        started = true;
        // No thread to be had: the row is handled here rather than skipped.
        if (!crew.Start(x)) FileWorker(run, x);
      }
      crew.WaitBatch();
      // A batch whose every upload met a dead network or service: the rest
      // would only wait out the same bounds, row after row.
      std::string deadCause;
      if (w + sig < n) {
        std::lock_guard guard(run.lock);
        if (run.batchUploads > 0 && run.batchTransportFailures == run.batchUploads)
          deadCause = run.transportCause;
      }
      if (!deadCause.empty()) run.Stop(std::string(kServiceDownText) + ": " + deadCause);
      // The workers' own values may reach the display out of order; after the
      // batch the bar shows the exact count.
      if (started) {
        int ended;
        {
          std::lock_guard guard(run.lock);
          ended = run.ended;
        }
        run.display.BatchDone(ended);
      }
    }
  }
  if (notStarted >= 0) MarkNotStarted(run.model, static_cast<std::size_t>(notStarted));

  if (run.stop.load()) {
    std::string why;
    {
      std::lock_guard guard(run.stopMu);
      why = run.stopReason;
    }
    run.log.LogFailure(why);
    run.display.RunStopped(why);
  }
  const double seconds = run.SecondsSince(run.exectime);
  run.display.RunEnded(n, seconds);
  return seconds;
}

}  // namespace

struct UploadCommand::Impl {
  Impl(UploadForm& f, RunDisplay& d, shell::ErrorLog& l, api::Client& a, std::atomic<bool>& c,
       RunClock k)
      : form(f),
        display(d),
        log(l),
        client(a),
        cancelarsubida(c),
        clock(k ? std::move(k) : &SteadySeconds) {}

  UploadForm& form;
  RunDisplay& display;
  shell::ErrorLog& log;
  api::Client& client;
  std::atomic<bool>& cancelarsubida;
  const RunClock clock;
  // The press's credentials, the one copy a run logs in with (and again, if
  // the service stops taking its token). Written by Submit on the pressing
  // thread while no run is going; read by that run alone.
  Usuario usuario;

  mutable std::mutex mu;
  std::condition_variable idle;
  bool running = false;
  RunTotals last;
  std::thread coordinator;  // touched only by the thread that presses
  JournalSetup journal;     // window thread only
  std::string folder;       // window thread only
};

UploadCommand::UploadCommand(UploadForm& form, RunDisplay& display, shell::ErrorLog& log,
                             api::Client& client, std::atomic<bool>& cancelarsubida, RunClock clock)
    : impl_(std::make_unique<Impl>(form, display, log, client, cancelarsubida, std::move(clock))) {}

UploadCommand::~UploadCommand() { WaitIdle(); }

bool UploadCommand::Running() const {
  std::lock_guard guard(impl_->mu);
  return impl_->running;
}

void UploadCommand::SetJournal(JournalSetup setup) { impl_->journal = std::move(setup); }

void UploadCommand::SetFolder(std::string folder) { impl_->folder = std::move(folder); }

void UploadCommand::WaitIdle() {
  {
    std::unique_lock guard(impl_->mu);
    impl_->idle.wait(guard, [&] { return !impl_->running; });
  }
  if (impl_->coordinator.joinable()) impl_->coordinator.join();
}

UploadCommand::RunTotals UploadCommand::LastRun() const {
  std::lock_guard guard(impl_->mu);
  return impl_->last;
}

void UploadCommand::ForgetPassword() { impl_->usuario.Password.Clear(); }

Result<std::vector<std::string>> UploadCommand::LogIn() {
  Impl& s = *impl_;
  if (Error err = PrepareForm(s.form, s.usuario, s.log, s.client)) return {{}, std::move(err)};
  return SignIn(s.form, s.log, s.usuario, s.client, s.cancelarsubida);
}

void UploadCommand::Press(const FileList& model) {
  Impl& s = *impl_;
  // The rows are already being uploaded; a second run would only race the
  // first over the same rows.
  if (Running()) return;
  if (s.coordinator.joinable()) s.coordinator.join();  // the last run has ended
  // A cancel from before this press was meant for an earlier run. One that
  // arrives from here on ("Cancelar" or Ctrl+C during the login) stops this one.
  s.cancelarsubida.store(false);
  if (PrepareForm(s.form, s.usuario, s.log, s.client)) return;

  {
    std::lock_guard guard(s.mu);
    s.running = true;
  }
  s.display.LoginStarted();
  // What the run takes from the command, copied while no run can change it.
  JournalSetup journal = s.journal;
  std::string folder = s.folder;
  try {
    s.coordinator = std::thread([&s, model, journal = std::move(journal),
                                 folder = std::move(folder)] {
      Result<std::vector<std::string>> login =
          SignIn(s.form, s.log, s.usuario, s.client, s.cancelarsubida);
      // Cancelled before any row started: each says so, as in a run
      // cancelled before its first file.
      if (login.err.Code() == ErrorCode::kCanceled) MarkNotStarted(model, 0);
      s.display.LoginEnded(login.err);
      RunTotals totals;
      bool ran = false;
      if (!login.err) {
        auto run = std::make_shared<Run>(
            model, std::move(login.value), s.cancelarsubida, s.display, s.log, s.clock, s.client,
            [&s] { return LoginWithCredentials(s.usuario, s.client, s.cancelarsubida); });
        if (!journal.path.empty())
          run->journal = std::make_unique<RunJournal>(journal, s.usuario.Correo, s.log);
        run->same = std::make_unique<SameInvoices>(run->model, folder);
        if (run->journal) run->journal->Open(run->model.size(), run->accesos);
        const double seconds = Coordinate(*run);
        {
          std::lock_guard guard(run->lock);
          totals.totalcfdis = run->totalcfdis;
          totals.totaltamano = run->totaltamano;
          totals.duplicates = run->duplicates;
        }
        totals.seconds = seconds;
        totals.totalxml = run->totalxml;
        ran = true;
      }
      std::lock_guard guard(s.mu);
      // The run is over, and with it the need for the password.
      s.usuario.Password.Clear();
      if (ran) s.last = totals;
      s.running = false;
      s.idle.notify_all();
    });
  } catch (const std::system_error& e) {
    {
      std::lock_guard guard(s.mu);
      s.usuario.Password.Clear();
      s.running = false;
    }
    s.log.LogFailure(e.what());
  }
}

}  // namespace novu::engine
