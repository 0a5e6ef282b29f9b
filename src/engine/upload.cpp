#include "engine/upload.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "api/dorvel.h"
#include "api/service_address.h"
#include "config.h"
#include "engine/same_invoice.h"
#include "engine/upload_journal.h"
#include "platform/memory.h"
#include "shell/errorlog.h"

namespace novu::engine {

using config::NUMRUTINAS;

namespace {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Everything one run shares between its coordinator and its workers. The
// row list is the run's own copy of the references it started with, so a
// rescan or reset meanwhile neither shortens it nor swaps rows under it.
struct Run {
  Run(files::FileList rows, std::vector<std::string> cuentas, std::atomic<bool>& cancel,
      RunDisplay& disp, shell::ErrorLog& errlog, const RunClock& runClock, api::Limits bounds,
      std::function<api::LoginResult()> logInAgain)
      : model(std::move(rows)),
        accesos(std::move(cuentas)),
        cancelarsubida(cancel),
        display(disp),
        log(errlog),
        clock(runClock),
        limits(bounds),
        relogin(std::move(logInAgain)) {
    limits.cancel = &cancelarsubida;
  }

  double Now() const { return clock(); }
  double SecondsSince(double start) const { return Now() - start; }

  const files::FileList model;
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

  // The bounds of every upload, the cancel flag among them.
  api::Limits limits;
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

// The row text of an upload cut off by the user's cancel.
constexpr const char* kCancelledText = "Cancelado durante el envío; vuelva a subirlo";
constexpr const char* kServiceDownText = "Dorvel no responde; se detuvo la subida";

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
  const files::FileDataPtr& item = run.model[static_cast<size_t>(x)];
  // Told to the later rows however this one ends.
  SameInvoices::Turn turn(run.same.get(), static_cast<std::size_t>(x));
  item->ClearResult();

  files::IdentifiedFile identified = files::Identify(item->Path, run.accesos);
  item->SetIdentified(
      identified.err ? files::FileData::Identity()
                     : files::FileData::Identity{identified.file.Version, identified.file.Emisor,
                                                 identified.file.Receptor, identified.file.UUID});
  if (!identified.read) {
    item->SetErr(identified.err.Text(), identified.err.Code());
    item->SetOutcome(files::RowOutcome::kFailed);
    return handled;
  }
  files::File& file = identified.file;
  const double kb =
      static_cast<double>((file.Xml.size() + (file.Pdf ? file.Pdf->size() : 0)) / 1024);

  handled.large = kb >= 1024;
  if (identified.err) {
    item->SetErr(identified.err.Text(), identified.err.Code());
    item->SetOutcome(files::RowOutcome::kNotCfdi);
    return handled;
  }

  // The decoded document of a large file was just freed; return it before
  // the upload body is built.
  if (handled.large) platform::ReleaseFreeMemory();

  const std::vector<std::string>& cuentas = identified.owners;
  // Not a failure, yet a row that shows nothing cannot be told from one never
  // handled: it says whose invoice it is.
  item->SetNote(cuentas.empty() ? files::NoOwnerNote(file.Emisor, file.Receptor) : std::string());

  const RunJournal::Document doc =
      run.journal && !cuentas.empty() ? run.journal->Hash(file) : RunJournal::Document();
  std::string skipped;  // notes of the accounts left out
  bool anyUploaded = false;
  // What earlier rows of the run did with the same CFDI; waits for them.
  const SameInvoices::Earlier earlier = turn.Arrive(cuentas.empty() ? std::string() : file.UUID);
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
  for (const std::string& cuenta : cuentas) {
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
    api::AddResult result = api::AddCfdi(cuenta, payload, run.limits);
    if (result.err.Code() == ErrorCode::kBadLogin) {
      // The token ran out during the run: the press's credentials once more,
      // then this upload once more.
      if (const Error renewal = run.RenewLogin()) {
        run.Stop(renewal.Text());
        result.err = renewal;
      } else {
        result = api::AddCfdi(cuenta, payload, run.limits);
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
  const files::RowOutcome outcome = cuentas.empty() ? files::RowOutcome::kNoOwner
                                    : anyFailed     ? files::RowOutcome::kFailed
                                    : !allSkipped   ? files::RowOutcome::kUploaded
                                    : duplicateOf   ? files::RowOutcome::kDuplicate
                                                    : files::RowOutcome::kAlreadyUploaded;
  item->SetOutcome(outcome);
  if (outcome == files::RowOutcome::kDuplicate) {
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
    run.model[static_cast<size_t>(x)]->SetOutcome(files::RowOutcome::kFailed);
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

// The run's file workers: up to NUMRUTINAS threads, each started when a batch
// first needs it and kept for the rest of the run. A thread started and
// joined per row cost more than reading, identifying and skipping a recorded
// file does; batches stay as strict as with a thread per row.
//
// Each worker waits on a slot of its own, and only the batch's last worker to
// end takes the coordinator's lock to wake it. With one lock shared by all,
// a run of files that are only skipped spent most of its time waking threads
// that then queued on that lock. A skipped file takes tens of microseconds,
// so both sides first give up the processor a few times before they sleep:
// the row or the batch's end has usually arrived by then, and neither a
// sleep nor a wake-up is paid. (std::atomic's wait does the same, but built
// with the Windows toolchain's library the runs hung under Wine.)
class Crew {
 public:
  explicit Crew(Run& run) : run_(run) { members_.reserve(static_cast<size_t>(NUMRUTINAS)); }
  ~Crew() {
    for (auto& m : members_) m->Hand(kClosing);
    for (auto& m : members_) m->thread.join();
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // Hands row `x` to the batch's next free worker. False when that worker's
  // thread could not be started: the row was not handed over, and the
  // error is logged.
  bool Start(int x) {
    if (next_ == members_.size()) {
      auto m = std::make_unique<Member>();
      try {
        m->thread = std::thread(&Crew::Serve, this, m.get());
      } catch (const std::system_error& e) {
        run_.log.LogFailure(e.what());
        return false;
      }
      members_.push_back(std::move(m));
    }
    busy_.fetch_add(1, std::memory_order_relaxed);
    members_[next_++]->Hand(x);
    return true;
  }

  // Returns once every row handed over since the last call has ended.
  void WaitBatch() {
    const auto ended = [&] { return busy_.load(std::memory_order_acquire) == 0; };
    if (!Yielded(ended)) {
      std::unique_lock guard(doneMu_);
      done_.wait(guard, ended);
    }
    next_ = 0;
  }

 private:
  static constexpr int kIdle = -1;     // nothing handed over
  static constexpr int kClosing = -2;  // the run is over: end the thread

  // True as soon as `ready` is; false when it still is not after a few turns
  // given to the other threads.
  template <typename Ready>
  static bool Yielded(const Ready& ready) {
    for (int i = 0; i < 16; ++i) {
      if (ready()) return true;
      std::this_thread::yield();
    }
    return ready();
  }

  struct Member {
    void Hand(int x) {
      {
        std::lock_guard guard(mu);
        row.store(x, std::memory_order_release);
      }
      handed.notify_one();
    }
    int Take() {
      const auto handedOver = [&] { return row.load(std::memory_order_acquire) != kIdle; };
      if (!Yielded(handedOver)) {
        std::unique_lock guard(mu);
        handed.wait(guard, handedOver);
      }
      // Only Hand sets it, and only while it is idle.
      return row.exchange(kIdle, std::memory_order_acq_rel);
    }

    std::thread thread;
    std::mutex mu;  // held while handing over, so that a sleeping Take is woken
    std::condition_variable handed;
    std::atomic<int> row{kIdle};  // the row handed over and not yet taken
  };

  void Serve(Member* m) {
    for (int x; (x = m->Take()) != kClosing;) {
      FileWorker(run_, x);
      if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Taken and let go so that the coordinator is either not yet looking
        // or already waiting: the wake-up cannot fall between the two.
        { std::lock_guard guard(doneMu_); }
        done_.notify_one();
      }
    }
  }

  Run& run_;
  std::atomic<int> busy_{0};  // rows handed over and not yet ended
  std::mutex doneMu_;
  std::condition_variable done_;
  std::vector<std::unique_ptr<Member>> members_;  // the coordinator's only
  size_t next_ = 0;                               // the coordinator's only
};

// Rows `from` to the end were never started: they say so, and keep nothing
// of an earlier run.
void MarkNotStarted(const files::FileList& rows, std::size_t from) {
  for (size_t x = from; x < rows.size(); ++x) {
    files::FileData& row = *rows[x];
    row.ClearResult();
    row.SetNote(files::kNotStartedNote);
    row.SetOutcome(files::RowOutcome::kNotStarted);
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
  Impl(UploadForm& f, RunDisplay& d, shell::ErrorLog& l, std::atomic<bool>& c, RunClock k)
      : form(f), display(d), log(l), cancelarsubida(c), clock(k ? std::move(k) : &SteadySeconds) {}

  // Submits the form and checks it: the failures that need no network,
  // shown and logged as a press does.
  Error Prepare();
  // The login with the press's credentials, within `bounds`.
  api::LoginResult LoginWithCredentials(const api::Limits& bounds) const;
  // The login of a press: its accounts, or its failure shown (a cancel is
  // not) and logged.
  Result<std::vector<std::string>> SignIn(const api::Limits& bounds);
  // The limits of a run started now, the cancel flag among them.
  api::Limits RunLimits() const {
    api::Limits l = limits;
    l.cancel = &cancelarsubida;
    return l;
  }

  UploadForm& form;
  RunDisplay& display;
  shell::ErrorLog& log;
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
  api::Limits limits;       // window thread only
};

Error UploadCommand::Impl::Prepare() {
  if (Error err = form.Submit(usuario)) log.Log("Error Submit  " + err.Text());
  if (usuario.Correo.empty() || usuario.Password.empty()) {
    Error missing = Error::Of("Obligatorio indicar Usuario y Contraseña");
    form.ShowError("Error", missing.Text());
    return missing;
  }
  // Before anything goes out, the name lookup included.
  if (Error plain = api::CheckServiceAddress(api::Server())) {
    form.ShowError("Error", plain.Text());
    log.LogFailure(plain.Text());
    return plain;
  }
  return {};
}

api::LoginResult UploadCommand::Impl::LoginWithCredentials(const api::Limits& bounds) const {
  api::LoginPayload login;
  login.Correo = usuario.Correo;
  login.Pass = usuario.Password.View();
  return api::Login(login, bounds);
}

Result<std::vector<std::string>> UploadCommand::Impl::SignIn(const api::Limits& bounds) {
  api::LoginResult result = LoginWithCredentials(bounds);
  if (result.err) {
    // The user who cancelled knows why it stopped.
    if (result.err.Code() != ErrorCode::kCanceled) form.ShowLoginError(result.err);
    log.LogFailure(result.err.Text());
    return {{}, std::move(result.err)};
  }
  std::vector<std::string> accesos;
  for (const api::Cuenta& c : result.value.Msg.Cuentas) accesos.push_back(c.Rfc);
  return {std::move(accesos), {}};
}

UploadCommand::UploadCommand(UploadForm& form, RunDisplay& display, shell::ErrorLog& log,
                             std::atomic<bool>& cancelarsubida, RunClock clock)
    : impl_(std::make_unique<Impl>(form, display, log, cancelarsubida, std::move(clock))) {}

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
  if (Error err = s.Prepare()) return {{}, std::move(err)};
  return s.SignIn(s.RunLimits());
}

void UploadCommand::SetLimits(api::Limits limits) { impl_->limits = limits; }

void UploadCommand::Press(const files::FileList& model) {
  Impl& s = *impl_;
  // The rows are already being uploaded; a second run would only race the
  // first over the same rows.
  if (Running()) return;
  if (s.coordinator.joinable()) s.coordinator.join();  // the last run has ended
  // A cancel from before this press was meant for an earlier run. One that
  // arrives from here on ("Cancelar" or Ctrl+C during the login) stops this one.
  s.cancelarsubida.store(false);
  if (s.Prepare()) return;

  {
    std::lock_guard guard(s.mu);
    s.running = true;
  }
  s.display.LoginStarted();
  // What the run takes from the command, copied while no run can change it.
  const api::Limits limits = s.RunLimits();
  JournalSetup journal = s.journal;
  std::string folder = s.folder;
  try {
    s.coordinator =
        std::thread([&s, model, limits, journal = std::move(journal), folder = std::move(folder)] {
          Result<std::vector<std::string>> login = s.SignIn(limits);
          // Cancelled before any row started: each says so, as in a run
          // cancelled before its first file.
          if (login.err.Code() == ErrorCode::kCanceled) MarkNotStarted(model, 0);
          s.display.LoginEnded(login.err);
          RunTotals totals;
          bool ran = false;
          if (!login.err) {
            auto run = std::make_shared<Run>(
                model, std::move(login.value), s.cancelarsubida, s.display, s.log, s.clock, limits,
                [&s, limits] { return s.LoginWithCredentials(limits); });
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
