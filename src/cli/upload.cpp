// dorvel-cli upload: the window's upload run without the window.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/dorvel.h"
#include "api/service_address.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/json_lines.h"
#include "cli/password.h"
#include "cli/progress_line.h"
#include "config.h"
#include "engine/explain.h"
#include "engine/row.h"
#include "engine/run_summary.h"
#include "engine/run_texts.h"
#include "engine/same_invoice.h"
#include "engine/scan.h"
#include "engine/upload.h"
#include "files/identify.h"
#include "files/paths.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "shell/confdir.h"
#include "shell/errorlog.h"

namespace novu::cli {
namespace {

// Set by Ctrl+C (every one of them), read by the run coordinator before each
// worker start and by every exchange in flight, which it cuts off. It lives
// for the whole process, as the handler may fire at any time.
std::atomic<bool> g_cancelarsubida{false};

struct Options {
  std::string server = config::kDefaultServer;
  std::string user;
  std::string dir;
  bool dryRun = false;
  bool partial = false;       // upload what a scan found before it stopped
  bool skipUploaded = false;  // leave out what the journal shows as uploaded
  api::Limits limits;         // the exchanges' bounds, as --limit set them
};

// A duration as --limit takes it: a whole number and "ms" or "s".
bool ParseDuration(std::string_view text, std::chrono::milliseconds& out) {
  const std::size_t digits = text.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos || digits > 9) return false;
  const long long n = std::stoll(std::string(text.substr(0, digits)));
  const std::string_view unit = text.substr(digits);
  if (unit == "ms") {
    out = std::chrono::milliseconds(n);
  } else if (unit == "s") {
    out = std::chrono::seconds(n);
  } else {
    return false;
  }
  return true;
}

// One --limit NAME=VALUE: a bound of the exchanges with the service, for a
// link slower than the bounds allow, or a test that must meet one quickly.
Error ParseLimit(const std::string& setting, api::Limits& limits) {
  const std::size_t eq = setting.find('=');
  const std::string name = setting.substr(0, eq);
  const std::string value = eq == std::string::npos ? "" : setting.substr(eq + 1);
  if (name == "slow-floor") {
    if (value.empty() || value.size() > 9 ||
        value.find_first_not_of("0123456789") != std::string::npos)
      return Error::Of("--limit slow-floor necesita bytes por segundo, como en slow-floor=1024");
    limits.slowFloorBytesPerSecond = std::stoul(value);
    return {};
  }
  const struct {
    const char* name;
    std::chrono::milliseconds api::Limits::*field;
  } kDurations[] = {
      {"connect", &api::Limits::connect},
      {"idle", &api::Limits::stall},
      {"slow-window", &api::Limits::slowWindow},
      {"login", &api::Limits::login},
      {"retry-1", &api::Limits::firstRetryWait},
      {"retry-2", &api::Limits::secondRetryWait},
      {"retry-after-max", &api::Limits::maxRetryAfter},
  };
  for (const auto& d : kDurations) {
    if (name != d.name) continue;
    std::chrono::milliseconds v;
    if (!ParseDuration(value, v) || (v.count() == 0 && name.rfind("retry", 0) != 0))
      return Error::Of("--limit " + name + " necesita una duración, como en " + name + "=30s o " +
                       name + "=500ms");
    limits.*d.field = v;
    return {};
  }
  return Error::Of("límite desconocido: '" + name +
                   "' (connect, idle, slow-window, slow-floor, login, retry-1, retry-2, "
                   "retry-after-max)");
}

// Parses the arguments; the error is a usage error's text.
Error ParseOptions(const std::vector<std::string>& args, Options& opt) {
  bool haveDir = false, haveUser = false;
  CommandOptions options([](const std::string& arg, bool afterMark) {
    if (!afterMark && arg.size() > 1 && arg[0] == '-') return "opción desconocida: '" + arg + "'";
    return std::string("upload recibe una sola carpeta");
  });
  options.Value("--server", [&](const std::string& value) {
    opt.server = value;
    if (opt.server.empty()) return Error::Of("--server necesita una dirección");
    // Without a scheme the address would reach the transport as a path
    // and fail there in a way that names neither the option nor the fix.
    if (opt.server.find("://") == std::string::npos)
      return Error::Of(
          "--server necesita la dirección completa, con http:// o https:// "
          "delante (por ejemplo https://" +
          opt.server + ")");
    return Error{};
  });
  options.Value("--user", [&](const std::string& value) {
    opt.user = value;
    haveUser = true;
    return Error{};
  });
  options.Value("--limit", [&](const std::string& value) { return ParseLimit(value, opt.limits); });
  options.Flag("--dry-run", opt.dryRun);
  options.Flag("--partial", opt.partial);
  options.Flag("--skip-uploaded", opt.skipUploaded);
  options.Folder(opt.dir, haveDir);
  if (Error usage = options.Read(args)) return usage;
  if (!haveUser) return Error::Of("upload necesita --user CORREO");
  if (!haveDir) return Error::Of("upload necesita una carpeta");
  while (opt.server.size() > 1 && opt.server.back() == '/') opt.server.pop_back();
  // Refused before the password is asked for.
  if (Error plain = api::CheckServiceAddress(opt.server)) return plain;
  return {};
}

// The password: the first line of standard input when that is no terminal,
// otherwise typed at a prompt without echo. Never an argument, so it shows
// up in no process list or shell history.
// Nothing typed before the end of input leaves it empty: the upload command's
// credential check then tells the user what is missing.
void ReadPassword(const std::string& user, platform::Secret& password) {
  if (platform::IsTerminal(0)) {
    (void)platform::ReadSecretFromTerminal("Contraseña de " + user + ": ", password);
    return;
  }
  std::string line;
  // Room enough from the start: a buffer that grows leaves copies behind.
  line.reserve(4096);
  platform::ReadStandardInputLine(line);
  std::string taken = PasswordFromLine(std::move(line));
  password = taken;
  platform::Wipe(taken);
  platform::Wipe(line);
}

// Whole numbers print without a fraction, like the status texts do.
json Number(double v) {
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9e15)
    return static_cast<std::int64_t>(v);
  return v;
}

// Exit status when the rows could not be written out (a full disk, a closed
// pipe): the uploads happened, but nobody can see their results.
constexpr int kOutputFailed = 4;
// Exit status when the scan stopped on a failure and nothing was uploaded:
// the list was incomplete, and an upload of part of a folder that looks like
// the whole of it is how an invoice goes missing unnoticed.
constexpr int kScanFailed = 5;
// Exit status when the run stopped before its end: the service did not
// respond (every upload of a batch failed on the way), or it refused the
// login once more when its token ran out.
constexpr int kRunStopped = 6;

const char* OutcomeName(engine::RowOutcome outcome) {
  switch (outcome) {
    case engine::RowOutcome::kUploaded:
      return "uploaded";
    case engine::RowOutcome::kFailed:
      return "failed";
    case engine::RowOutcome::kNoOwner:
      return "no_owner";
    case engine::RowOutcome::kNotCfdi:
      return "not_cfdi";
    case engine::RowOutcome::kAlreadyUploaded:
      return "already_uploaded";
    case engine::RowOutcome::kDuplicate:
      return "duplicate";
    case engine::RowOutcome::kNotStarted:
    case engine::RowOutcome::kPending:
      break;
  }
  return "not_started";
}

json TextOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// A failure in plain words on stderr, then its exact text (what the error log
// keeps) as the detail when the two differ.
void PrintExplained(const std::string& plain, const std::string& exact) {
  std::fprintf(stderr, "dorvel-cli: %s\n", plain.c_str());
  if (plain != exact) std::fprintf(stderr, "dorvel-cli: detalle: %s\n", exact.c_str());
}

class CliForm : public engine::UploadForm {
 public:
  // `serviceHost`: the service's host, as a failed login explained names it.
  CliForm(std::string user, platform::Secret& password, std::string serviceHost)
      : user_(std::move(user)), password_(password), serviceHost_(std::move(serviceHost)) {}
  // The password moves into the run's record: one copy of it, not two.
  Error Submit(engine::Usuario& usuario) override {
    usuario.Correo = user_;
    usuario.Password = password_.View();
    password_.Clear();
    return {};
  }
  void ShowError(const std::string& title, const std::string& text) override {
    failed = true;
    std::fprintf(stderr, "dorvel-cli: %s: %s\n", title.c_str(), text.c_str());
  }
  // As the window's box tells it: plain words first, the exact text after.
  void ShowLoginError(const Error& err) override {
    failed = true;
    PrintExplained(engine::ExplainLoginError(err, serviceHost_), err.Text());
  }
  bool failed = false;

 private:
  std::string user_;
  platform::Secret& password_;
  const std::string serviceHost_;
};

// Draws a progress line on stderr when it is a terminal; silent otherwise.
// The line always fits the terminal's width, so each draw replaces the last.
class CliDisplay : public engine::RunDisplay {
 public:
  explicit CliDisplay(bool draw)
      : draw_(draw), controls_(draw && platform::EnableTerminalControls(2)) {}

  void RunStarted(int rows) override {
    Update([&] { state_.max = rows; });
  }
  // One line drawn for all that a finished row changes.
  void RowDone(const FinishedRow& row) override {
    Update([&] {
      if (row.cfdi) {
        state_.totals = engine::UploadTotalsText(row.totals);
        state_.elapsed = engine::ElapsedText(row.totals.seconds);
        state_.processed = engine::ProcessedText(row.totals);
      }
      state_.value = row.ended;
    });
  }
  void BatchDone(int ended) override {
    Update([&] { state_.value = ended; });
  }
  void RunEnded(int, double seconds) override {
    Update([&] { state_.elapsed = engine::ElapsedText(seconds); });
  }
  void RunStopped(const std::string& why) override {
    std::lock_guard guard(mu_);
    stopped_ = why;
  }
  // Why the run stopped before its end; empty when it did not.
  std::string Stopped() {
    std::lock_guard guard(mu_);
    return stopped_;
  }

  void Finish() {
    std::lock_guard guard(mu_);
    if (draw_ && drawn_) std::fputs("\n", stderr);
  }

 private:
  template <typename F>
  void Update(F&& change) {
    std::lock_guard guard(mu_);
    change();
    if (!draw_) return;
    const std::string line =
        Redraw(ProgressLine(state_, platform::TerminalColumns(2)), controls_, drawnColumns_);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
  }

  const bool draw_;
  const bool controls_;  // the terminal acts on ESC[K
  std::mutex mu_;
  bool drawn_ = false;
  std::size_t drawnColumns_ = 0;
  ProgressState state_;
  std::string stopped_;
};

// What an upload would do, without uploading: the login's accounts, then per
// row its identification and the accounts it would go to. A later copy of an
// invoice (same UUID) would not go again to the accounts an earlier row
// takes it to, as in the run itself.
int DryRun(engine::UploadCommand& command, const engine::FileList& rows, const std::string& folder,
           JsonLines& out) {
  const Result<std::vector<std::string>> login = command.LogIn();
  command.ForgetPassword();
  if (login.err) return 1;
  const std::vector<std::string>& accesos = login.value;

  struct FirstRow {
    std::string path;
    std::vector<std::string> owners;
  };
  std::unordered_map<std::string, FirstRow> invoices;  // by UUID
  for (const engine::FileDataPtr& row : rows) {
    const files::IdentifiedFile identified = files::Identify(row->Path, accesos);
    const Error& err = identified.err;
    const files::File& file = identified.file;
    const bool noOwner = !err && identified.owners.empty();
    json note = noOwner ? json(files::NoOwnerNote(file.Emisor, file.Receptor)) : json(nullptr);
    json owners = json::array();
    if (!err && !file.UUID.empty() && !identified.owners.empty()) {
      auto [it, first] = invoices.try_emplace(file.UUID);
      FirstRow& earlier = it->second;
      if (first) earlier.path = files::RelativePath(row->Path, folder);
      const std::vector<std::string> before = earlier.owners;
      bool repeated = false;
      for (const auto& rfc : identified.owners) {
        if (std::find(before.begin(), before.end(), rfc) != before.end()) {
          repeated = true;
          continue;
        }
        earlier.owners.push_back(rfc);
        owners.push_back(rfc);
      }
      if (repeated) note = engine::DuplicateNote(file.UUID, earlier.path);
    } else {
      for (const auto& rfc : identified.owners) owners.push_back(rfc);
    }
    json line;
    line["path"] = row->Path;
    line["version"] = file.Version;
    line["emisor"] = file.Emisor;
    line["receptor"] = file.Receptor;
    line["uuid"] = file.UUID;
    line["owners"] = std::move(owners);
    line["error"] = err ? json(err.Text()) : json(nullptr);
    line["note"] = std::move(note);
    out.Write(line);
  }
  return 0;
}

}  // namespace

int RunUpload(const std::vector<std::string>& args) {
  Options opt;
  if (Error usage = ParseOptions(args, opt)) return UsageError(usage.Text());
  platform::TuneAllocatorForWorkers();

  platform::Secret password;
  ReadPassword(opt.user, password);

  // The same error log as the window's.
  const shell::ConfDir confdir = shell::ConfDirFor(shell::kOrganization, shell::kProduct);
  shell::ErrorLog& log = shell::initlogs(confdir);
  api::Client client(opt.server, opt.limits);

  // In the order the window's table shows and uploads them.
  const Result<engine::FileList> scan = engine::ScanCommand(&log).Run(opt.dir, {});
  if (scan.err) {
    PrintExplained(engine::ExplainScanError(scan.err, opt.dir), scan.err.Text());
    if (!opt.partial && !opt.dryRun) {
      // With nothing found before the failure there is no part to offer.
      if (scan.value.empty()) {
        std::fputs("dorvel-cli: no se subió nada.\n", stderr);
      } else {
        std::fprintf(stderr,
                     "dorvel-cli: la revisión de la carpeta se detuvo ahí, así que la lista de "
                     "sus archivos está incompleta; no se subió nada. Corrija la carpeta, o use "
                     "--partial para subir los %zu archivo(s) encontrados antes.\n",
                     scan.value.size());
      }
      return kScanFailed;
    }
  }

  CliForm form(opt.user, password, engine::HostOf(client.Server()));
  CliDisplay display(platform::IsTerminal(2));
  engine::UploadCommand command(form, display, log, client, g_cancelarsubida);
  JsonLines out;

  if (opt.dryRun) {
    const int status = DryRun(command, scan.value, opt.dir, out);
    if (!out.Flush() && !out.ReaderGone()) return out.OutputError(kOutputFailed);
    return status == 0 && scan.err ? kScanFailed : status;
  }

  platform::InstallInterruptFlag(&g_cancelarsubida);
  if (!confdir.CONFDIR.empty()) {
    command.SetJournal({confdir.Journal(), opt.skipUploaded, [](const std::string& text) {
                          std::fprintf(stderr, "dorvel-cli: %s\n", text.c_str());
                        }});
  }
  command.SetFolder(opt.dir);
  command.Press(scan.value);
  // Ctrl+C cuts off the login or the uploads in flight within a second or
  // so; a second one changes nothing, and the rows are still written.
  command.WaitIdle();
  if (form.failed) return 1;
  display.Finish();
  const bool cancelled = g_cancelarsubida.load();
  const std::string stopped = display.Stopped();
  if (!stopped.empty()) std::fprintf(stderr, "dorvel-cli: %s\n", stopped.c_str());
  if (cancelled)
    std::fputs(
        "dorvel-cli: cancelado; los envíos en curso se cortaron y los archivos no iniciados "
        "quedaron sin subir\n",
        stderr);

  const engine::OutcomeCounts counts = engine::CountOutcomes(scan.value);
  for (const engine::FileDataPtr& row : scan.value) {
    const std::string err = row->Err();
    const engine::RowOutcome outcome = row->Outcome();
    json line;
    line["path"] = row->Path;
    line["size"] = row->Size;
    line["pdf"] = row->IsPdf();
    line["uploaded"] = row->Uploaded();
    line["seconds"] = row->Proccess();
    line["error"] = err;
    line["outcome"] = OutcomeName(outcome);
    line["note"] = TextOrNull(row->Note());
    const engine::FileData::Identity identity = row->Identified();
    line["version"] = identity.Version;
    line["emisor"] = identity.Emisor;
    line["receptor"] = identity.Receptor;
    line["uuid"] = identity.UUID;
    line["accounts"] = row->UploadedTo();
    out.Write(line);
  }
  const auto totals = command.LastRun();
  json summary;
  summary["summary"] = true;
  summary["uploads"] = Number(totals.totalcfdis);
  summary["kb"] = Number(totals.totaltamano);
  summary["seconds"] = totals.seconds;
  summary["rows"] = scan.value.size();
  for (const engine::RowOutcome o :
       {engine::RowOutcome::kUploaded, engine::RowOutcome::kFailed, engine::RowOutcome::kNoOwner,
        engine::RowOutcome::kNotCfdi, engine::RowOutcome::kAlreadyUploaded,
        engine::RowOutcome::kDuplicate}) {
    summary[OutcomeName(o)] = counts[o];
  }
  // Never started, whether the run was cancelled or never reached them.
  summary["not_started"] =
      counts[engine::RowOutcome::kNotStarted] + counts[engine::RowOutcome::kPending];
  if (!stopped.empty()) summary["stopped"] = stopped;
  if (scan.err) summary["scan_error"] = scan.err.Text();
  out.Write(summary);
  // The rows are the run's only report: losing them is never a success,
  // unless whoever reads them stopped reading.
  if (!out.Flush() && !out.ReaderGone()) return out.OutputError(kOutputFailed);
  // The window's summary, for whoever watches the terminal.
  if (platform::IsTerminal(2)) {
    const std::string text = engine::RunEndText(cancelled ? "Cancelado" : stopped, counts);
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  // An interrupted upload left rows without a result: never report it as a
  // complete one. 130 is what shells give a command ended by Ctrl+C.
  if (cancelled) return 130;
  if (!stopped.empty()) return kRunStopped;
  // Status 3 exactly when the summary counts failed rows (or the scan
  // failed): a file that is no CFDI, or that no account owns, is told in
  // its row and is no failure of the upload.
  return counts[engine::RowOutcome::kFailed] > 0 || scan.err ? 3 : 0;
}

}  // namespace novu::cli
