#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstdio>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/dorvel.h"
#include "config.h"
#include "engine/row.h"
#include "engine/run_texts.h"
#include "engine/scan.h"
#include "engine/upload.h"
#include "files/identify.h"
#include "files/load.h"
#include "shell/errorlog.h"
#include "support/dev_server.h"
#include "support/environment.h"
#include "support/raw_server.h"
#include "support/system.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using namespace novu;
using namespace novu::engine;
using novu::config::NUMRUTINAS;
using novu::testing::AccountsJson;
using novu::testing::Cfdi33;
using novu::testing::Cfdi40;
using novu::testing::DevServer;
using ::testing::HasSubstr;

namespace {

// gtest's own regular expressions are POSIX on Linux but a bare subset on
// Windows; std::regex reads the same everywhere.
MATCHER_P(FullyMatches, pattern, "matches " + std::string(pattern)) {
  return std::regex_match(std::string(arg), std::regex(pattern));
}

// --- formats -----------------------------------------------------------------

TEST(RunTexts, ShortestDecimalReadsBackTheSameNumber) {
  const std::pair<double, const char*> cases[] = {
      {0, "0"},           {3, "3"},
      {-2, "-2"},         {0.5, "0.5"},
      {0.1, "0.1"},       {1.0 / 3, "0.3333333333333333"},
      {2.5e-3, "0.0025"}, {0.0001, "0.0001"},
      {0.00001, "1e-05"}, {1.5e-7, "1.5e-07"},
      {999999, "999999"}, {123456.5, "123456.5"},
      {1000000, "1e+06"}, {1234567, "1.234567e+06"},
      {1e21, "1e+21"},    {-2500000, "-2.5e+06"},
      {1e100, "1e+100"},  {12, "12"},
      {100, "100"},       {5e-324, "5e-324"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(ShortestDecimal(v), want) << v;
}

TEST(RunTexts, TwoDecimalsRightAlignedInSix) {
  const std::pair<double, const char*> cases[] = {
      {0, "  0.00"},         {0.39, "  0.39"},     {0.005, "  0.01"},         {0.004, "  0.00"},
      {12.345, " 12.35"},    {999.999, "1000.00"}, {123456.789, "123456.79"}, {-1.5, " -1.50"},
      {1.0 / 0.0, "  +Inf"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(TwoDecimalsWidth6(v), want) << v;
}

TEST(RunTexts, StatusTextsWithTheirBlanks) {
  RunTotals twoOfOne;
  twoOfOne.totalcfdis = 2;
  twoOfOne.totaltamano = 600;
  twoOfOne.seconds = 2;
  twoOfOne.totalxml = 1;
  const std::pair<std::string, const char*> cases[] = {
      {UploadTotalsText(twoOfOne), "2 CFDI's /   0.59 MB Subidos    -   300.00 Kb/Seg "},
      {ProcessedText(twoOfOne), "2 XML Procesados de 1 Totales"},
      {ElapsedText(0), "  0.00 Segundos"},
      {ElapsedText(1234.567), "1234.57 Segundos"},
      {NoUploadsText(), "0 CFDI's / 0.00 MB Subidos"},
      // The widest texts of a large run, which the window sizes its items by.
      {UploadTotalsText(99999, 9999.99, 99999.99),
       "99999 CFDI's / 9999.99 MB Subidos    -   99999.99 Kb/Seg "},
      {ProcessedText(99999, 99999), "99999 XML Procesados de 99999 Totales"},
      {UploadTotalsText(1e6, 0, 0), "1e+06 CFDI's /   0.00 MB Subidos    -     0.00 Kb/Seg "},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// --- a headless window -----------------------------------------------------

struct Event {
  enum Kind { Range, Value, Row, Totals, Elapsed, Processed } kind;
  int number = 0;
  std::string text;
  std::thread::id thread;
};

// Records every display step, as the run's events spell them out, with the
// thread that made it. Reads and paints the rows while the run writes them, as
// the window's table would.
class RecordingDisplay : public RunDisplay {
 public:
  void RunStarted(int rows) override { Add({Event::Range, rows, {}, {}}); }
  void RowDone(const FinishedRow& done) override {
    for (int i = 0; i < done.failedUploads; ++i) MakeCurrent(done.row);
    MakeCurrent(done.row);
    if (done.lastRow) MakeCurrent(0);
    if (done.cfdi) {
      Add({Event::Totals, 0, UploadTotalsText(done.totals), {}});
      Add({Event::Elapsed, 0, ElapsedText(done.totals.seconds), {}});
      Add({Event::Processed, 0, ProcessedText(done.totals), {}});
    }
    Value(done.ended);
  }
  void BatchDone(int ended) override { Value(ended); }
  void RunEnded(int rows, double seconds) override {
    for (int u = rows - 1; u >= 0; --u) MakeCurrent(u);
    Add({Event::Elapsed, 0, ElapsedText(seconds), {}});
  }

  std::vector<Event> Events() const {
    std::lock_guard g(mu_);
    return events_;
  }
  std::vector<Event> Of(Event::Kind k) const {
    std::vector<Event> out;
    for (const auto& e : Events())
      if (e.kind == k) out.push_back(e);
    return out;
  }

  std::function<void(int)> onValue;
  const engine::FileList* rows = nullptr;

 private:
  void Value(int value) {
    Add({Event::Value, value, {}, {}});
    if (onValue) onValue(value);
  }
  void MakeCurrent(int row) {
    Add({Event::Row, row, {}, {}});
    if (rows && row >= 0 && static_cast<size_t>(row) < rows->size()) {
      const auto& r = (*rows)[static_cast<size_t>(row)];
      painted += r->Err().size() + (r->Uploaded() ? 1 : 0) + (r->IsPdf() ? 1 : 0) +
                 (r->Proccess() > 0 ? 1 : 0);
    }
  }
  void Add(Event e) {
    e.thread = std::this_thread::get_id();
    std::lock_guard g(mu_);
    events_.push_back(std::move(e));
  }
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::atomic<size_t> painted{0};
};

class RecordingForm : public UploadForm {
 public:
  RecordingForm(std::string correo, std::string password)
      : correo_(std::move(correo)), password_(std::move(password)) {}
  Error Submit(Usuario& u) override {
    ++submits;
    u.Correo = correo_;
    u.Password = password_;
    return submitError.empty() ? Error() : Error::Of(submitError);
  }
  void ShowError(const std::string& title, const std::string& text) override {
    boxes.push_back({title, text});
    if (onShow) onShow();
  }
  std::string correo_, password_;
  std::string submitError;
  int submits = 0;
  std::vector<std::pair<std::string, std::string>> boxes;
  std::function<void()> onShow;
};

const char kUser[] = "prueba@novu.mx";
const char kPass[] = "secreto-1";
const std::string kA = "AAA010101AAA", kB = "BBB020202BBB", kFail = "FFF050505FFF",
                  kRefuse = "RRR060606RRR";

class UploadRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "cfdi");
    log_ = std::make_unique<shell::ErrorLog>((dir_ / "error.log").string());
    ASSERT_TRUE(log_->Ok());
  }
  void TearDown() override { server_.reset(); }

  void StartServer(const std::vector<std::string>& cuentas,
                   const std::vector<std::string>& args = {}) {
    server_ = std::make_unique<DevServer>(DORVEL_DEV_SERVER, dir_ / "server",
                                          AccountsJson(kUser, kPass, cuentas), args);
    ASSERT_TRUE(server_->Ok());
    client_ = std::make_unique<api::Client>(server_->Url());
  }

  // Writes name.xml (and name.pdf when pdfBytes >= 0) and returns its row.
  engine::FileDataPtr AddFile(const std::string& name, const std::string& xml, long pdfBytes = -1) {
    // A name may hold a subfolder; the path takes the system's separators, as a scan's does.
    const fs::path xmlPath = dir_ / "cfdi" / fs::path(name + ".xml").make_preferred();
    fs::create_directories(xmlPath.parent_path());
    std::ofstream(xmlPath, std::ios::binary) << xml;
    if (pdfBytes >= 0)
      std::ofstream(dir_ / "cfdi" / (name + ".pdf"), std::ios::binary)
          << std::string(pdfBytes, '%');
    rows_.push_back(std::make_shared<engine::FileData>(xmlPath.string(),
                                                       static_cast<int64_t>(xml.size() / 1024)));
    return rows_.back();
  }

  std::vector<std::string> LogMessages() const {
    std::ifstream in(dir_ / "error.log");
    std::vector<std::string> out;
    std::string line;
    static const std::regex pattern(
        R"(error: \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} upload(?:_form|_row|_crew)?\.cpp:\d+: (.*))");
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_match(line, m, pattern))
        out.push_back(m[1]);
      else
        out.push_back("UNEXPECTED LINE: " + line);
    }
    return out;
  }

  // Presses the button and waits for the run to end.
  void RunAll(RecordingForm& form, RecordingDisplay& display, std::atomic<bool>& cancel,
              RunClock clock = {}) {
    UploadCommand cmd(form, display, *log_, *client_, cancel, std::move(clock));
    cmd.SetFolder((dir_ / "cfdi").string());
    cmd.Press(rows_);
    cmd.WaitIdle();
    last_ = cmd.LastRun();
  }

  novu::testing::TempFolder tmp_;
  fs::path dir_ = novu::testing::U8Path(tmp_.path());
  std::unique_ptr<shell::ErrorLog> log_;
  std::unique_ptr<DevServer> server_;
  // The service the presses go to: the started server's, or none that answers.
  std::unique_ptr<api::Client> client_ = std::make_unique<api::Client>("");
  engine::FileList rows_;
  UploadCommand::RunTotals last_;
};

// Every worker makes its display calls at its end: its row made current
// first, the progress value last. The coordinator sets the value once more
// after each batch has ended and before it starts the next, so the worker
// events between two of its values are exactly one batch: rows w .. w+sig-1.
// Checks the batch barrier, the batch size, consecutive rows and that the
// bar counts ended rows, each count shown once, whatever the outcome.
void ExpectBatches(const std::vector<Event>& events, int n) {
  ASSERT_FALSE(events.empty());
  const std::thread::id coordinator = events.back().thread;
  const int residuo = n % NUMRUTINAS;
  std::vector<std::set<int>> batches;
  std::set<int> current;
  std::set<std::thread::id> seen;  // workers of the current batch
  std::multiset<int> workerValues;
  for (const auto& e : events) {
    if (e.thread == coordinator) {
      if (e.kind == Event::Value) {
        EXPECT_EQ(e.number, static_cast<int>(workerValues.size())) << "the bar after a batch";
        batches.push_back(current);
        current.clear();
        seen.clear();
      }
      continue;
    }
    // Threads of one batch are all alive until the batch is joined, so an
    // id names one worker within a batch.
    if (e.kind == Event::Row && seen.insert(e.thread).second) current.insert(e.number);
    if (e.kind == Event::Value) workerValues.insert(e.number);
  }
  EXPECT_TRUE(current.empty()) << "worker events after the last batch";
  std::multiset<int> want;
  for (int v = 1; v <= n; ++v) want.insert(v);
  EXPECT_EQ(workerValues, want);
  ASSERT_EQ(batches.size(), static_cast<size_t>((n + NUMRUTINAS - 1) / NUMRUTINAS));
  for (int w = 0, b = 0; w < n; w += NUMRUTINAS, ++b) {
    const int sig = w == n - residuo ? residuo : NUMRUTINAS;
    std::set<int> rows;
    for (int x = w; x < w + sig; ++x) rows.insert(x);
    EXPECT_EQ(batches[static_cast<size_t>(b)], rows) << "batch starting at row " << w;
  }
}

// The coordinator's ending: rows n-1 down to 0 made current, then the
// elapsed time, all on one thread that is no worker.
void ExpectSweepAndEnd(const std::vector<Event>& events, int n) {
  ASSERT_GE(events.size(), static_cast<size_t>(n + 1));
  const Event& last = events.back();
  EXPECT_EQ(last.kind, Event::Elapsed);
  EXPECT_THAT(last.text, FullyMatches(R"( *[0-9]+\.[0-9][0-9] Segundos)"));
  EXPECT_GE(last.text.size(), std::string("  0.00 Segundos").size());
  for (int i = 0; i < n; ++i) {
    const Event& e = events[events.size() - 1 - static_cast<size_t>(n) + static_cast<size_t>(i)];
    EXPECT_EQ(e.kind, Event::Row);
    EXPECT_EQ(e.number, n - 1 - i);
    EXPECT_EQ(e.thread, last.thread);
  }
  EXPECT_EQ(events.front().kind, Event::Range);
  EXPECT_EQ(events.front().number, n);
  EXPECT_EQ(events.front().thread, last.thread);
}

TEST_F(UploadRun, BatchesOfSixWithTheRemainderLast) {
  for (int n : {13, 12}) {
    SCOPED_TRACE("rows: " + std::to_string(n));
    rows_.clear();
    StartServer({kA, kB});
    for (int i = 0; i < n; ++i)
      AddFile("n" + std::to_string(n) + "-" + (i < 10 ? "0" : "") + std::to_string(i),
              Cfdi33(kA, "XAXX010101000", 1500), i % 2 ? 600 : -1);
    RecordingForm form(kUser, kPass);
    RecordingDisplay display;
    display.rows = &rows_;
    std::atomic<bool> cancel{false};
    RunAll(form, display, cancel);

    const auto events = display.Events();
    ExpectBatches(events, n);
    ExpectSweepAndEnd(events, n);
    for (int i = 0; i < n; ++i) {
      const auto& r = rows_[static_cast<size_t>(i)];
      EXPECT_TRUE(r->Uploaded()) << i;
      EXPECT_EQ(r->IsPdf(), i % 2 == 1) << i;
      EXPECT_EQ(r->Err(), "") << i;
      EXPECT_GT(r->Proccess(), 0) << i;
      EXPECT_TRUE(fs::exists(server_->Store() / kA / (fs::path(r->Path).stem().string() + ".xml")))
          << i;
    }
    EXPECT_EQ(last_.totalcfdis, n);
    EXPECT_EQ(last_.totalxml, n);
    EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/login", 1), 1);

    // The last row's worker makes row 0 current right after its own row,
    // whatever the other workers of its batch are doing.
    std::map<std::thread::id, std::vector<Event>> byThread;
    for (const auto& e : events) byThread[e.thread].push_back(e);
    int workersEndingOnZero = 0;
    for (auto& [t, evs] : byThread) {
      if (t == events.back().thread) continue;  // the coordinator
      for (size_t i = 0; i + 1 < evs.size(); ++i)
        if (evs[i].kind == Event::Row && evs[i].number == n - 1) {
          EXPECT_EQ(evs[i + 1].kind, Event::Row);
          EXPECT_EQ(evs[i + 1].number, 0);
          ++workersEndingOnZero;
        }
    }
    EXPECT_EQ(workersEndingOnZero, 1);

    // The texts count up to the whole run.
    bool fullCount = false;
    for (const auto& e : display.Of(Event::Processed))
      fullCount = fullCount || e.text == std::to_string(n) + " XML Procesados de " +
                                             std::to_string(n) + " Totales";
    EXPECT_TRUE(fullCount);
  }
}

// A plain http:// service that is not this machine would get the password
// unencrypted: the press stops before any connection. A proxy that every
// request would go through hears nothing, so no lookup or connect happened.
TEST_F(UploadRun, PlainHttpServiceElsewhereIsRefusedBeforeAnythingIsSent) {
  novu::testing::RawServer proxy(
      [](const novu::testing::RawRequest&, novu::testing::RawConn& c) { c.Reply(502, "no"); });
  for (const char* v : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"})
    novu::testing::SetEnv(v, "http://127.0.0.1:" + std::to_string(proxy.port()));
  for (const char* server : {"http://dorvel.test:8089", "HTTP://dorvel.mx", "http://10.0.0.7",
                             "http://127.0.0.1.dorvel.test", "http://[::ffff:7f00:1]"}) {
    SCOPED_TRACE(server);
    client_ = std::make_unique<api::Client>(server);
    RecordingForm form(kUser, kPass);
    RecordingDisplay display;
    std::atomic<bool> cancel{false};
    RunAll(form, display, cancel);
    ASSERT_EQ(form.boxes.size(), 1u);
    EXPECT_EQ(form.boxes[0].second,
              "La dirección del servicio Dorvel (" + std::string(server) +
                  ") no usa https://, así que la contraseña viajaría sin cifrar; no se envió "
                  "nada. Use la dirección https:// del servicio (http:// solo se admite hacia "
                  "este mismo equipo: localhost, 127.0.0.1 o ::1).");
    EXPECT_TRUE(display.Events().empty()) << "no run starts";
  }
  EXPECT_TRUE(proxy.requests().empty());
  novu::testing::ClearProxyVariables();
}

TEST_F(UploadRun, RateAndElapsedTextsOfARunWithKnownTimes) {
  StartServer({kA, kB});
  // 200 KB of XML and 100 KB of PDF, to both accounts: 600 KB in 2 s.
  auto row = AddFile("timed", Cfdi33(kA, kB, 200 * 1024), 100 * 1024);
  RecordingForm form(kUser, kPass);
  RecordingDisplay display;
  std::atomic<bool> cancel{false};
  // The run's clock readings, in the order a run of one row takes them: the
  // run's start, the worker's start, the worker's end, the status texts, the
  // run's end.
  std::atomic<int> reading{0};
  RunAll(form, display, cancel, [&reading] {
    static constexpr double kReadings[] = {5000.0, 5000.25, 5001.75, 5002.0, 5003.5};
    const int i = reading++;
    return kReadings[std::min(i, 4)];
  });

  EXPECT_EQ(reading.load(), 5)
      << "the clock is read at the run's start and end and three times by the worker";
  ASSERT_TRUE(row->Uploaded()) << row->Err();
  EXPECT_EQ(row->Proccess(), 1.5);
  std::vector<std::string> totals, elapsed, processed;
  for (const auto& e : display.Of(Event::Totals)) totals.push_back(e.text);
  for (const auto& e : display.Of(Event::Elapsed)) elapsed.push_back(e.text);
  for (const auto& e : display.Of(Event::Processed)) processed.push_back(e.text);
  EXPECT_EQ(totals, std::vector<std::string>{"2 CFDI's /   0.59 MB Subidos    -   300.00 Kb/Seg "});
  EXPECT_EQ(elapsed, (std::vector<std::string>{"  2.00 Segundos", "  3.50 Segundos"}));
  EXPECT_EQ(processed, std::vector<std::string>{"2 XML Procesados de 1 Totales"});
  EXPECT_EQ(last_.seconds, 3.5);
  EXPECT_EQ(last_.totaltamano, 600);
}

TEST_F(UploadRun, EmptyListWritesTheTimeAtOnce) {
  StartServer({kA});
  RecordingForm form(kUser, kPass);
  RecordingDisplay display;
  std::atomic<bool> cancel{false};
  // A clock that stands still: "at once" is that no worker comes between
  // the start and the text, not how fast a loaded machine gets there.
  RunAll(form, display, cancel, [] { return 42.0; });
  const auto events = display.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Event::Range);
  EXPECT_EQ(events[0].number, 0);
  EXPECT_EQ(events[1].kind, Event::Elapsed);
  EXPECT_EQ(events[1].text, "  0.00 Segundos");
}

TEST_F(UploadRun, CancelDuringTheSecondOfThreeBatches) {
  StartServer({kA});
  for (int i = 0; i < 18; ++i) {
    AddFile(std::string("c").append(std::to_string(100 + i)), Cfdi33(kA, "XAXX010101000"));
  }
  for (int i = 6; i < 18; ++i) {
    rows_[static_cast<size_t>(i)]->SetErr("de una corrida anterior");
    rows_[static_cast<size_t>(i)]->SetUploaded(true);
  }
  RecordingForm form(kUser, kPass);
  RecordingDisplay display;
  std::atomic<bool> cancel{false};
  // The seventh ended row is one of the second batch: "Cancelar" is pressed
  // while that batch uploads.
  display.onValue = [&](int value) {
    if (value == 7) cancel = true;
  };
  RunAll(form, display, cancel);

  for (int i = 0; i < 6; ++i) EXPECT_TRUE(rows_[static_cast<size_t>(i)]->Uploaded()) << i;
  // A worker of the second batch either finished its file before the cancel,
  // or had its upload cut off, or was never started: the coordinator may not
  // have started every one of them yet. Every row shows this run's outcome: a
  // row it never started keeps nothing of the earlier run, and says that it
  // was not started.
  int uploaded = 6, ended = 6;
  for (int i = 6; i < 18; ++i) {
    const auto& r = rows_[static_cast<size_t>(i)];
    if (r->Outcome() == engine::RowOutcome::kUploaded) {
      EXPECT_LT(i, 12) << "no worker of the third batch starts";
      EXPECT_TRUE(r->Uploaded() && r->Proccess() > 0) << i;
      EXPECT_EQ(r->Err(), "") << i;
      ++uploaded;
    } else if (r->Outcome() == engine::RowOutcome::kFailed) {
      EXPECT_LT(i, 12) << "no worker of the third batch starts";
      EXPECT_EQ(r->Err(), "Cancelado durante el envío; vuelva a subirlo") << i;
      EXPECT_FALSE(r->Uploaded()) << i;
    } else {
      EXPECT_EQ(r->Outcome(), engine::RowOutcome::kNotStarted) << i;
      EXPECT_FALSE(r->Uploaded()) << i;
      EXPECT_EQ(r->Proccess(), 0) << i;
      EXPECT_EQ(r->Err(), "") << i;
      EXPECT_EQ(r->Note(), "No iniciado") << i;
      continue;
    }
    ++ended;
  }
  EXPECT_GE(uploaded, 7);
  EXPECT_EQ(rows_[17]->Outcome(), engine::RowOutcome::kNotStarted);
  EXPECT_GE(server_->CountRequests("POST /api/dorvel/v4/cfdi", uploaded), uploaded);
  // The bar stops where the run stopped: the rows that ended, of 18.
  const auto values = display.Of(Event::Value);
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.back().number, ended);
  ExpectSweepAndEnd(display.Events(), 18);
  EXPECT_TRUE(cancel) << "the run never clears a cancel made during it";
}

// A cancel from before the press is for a run that is over: the press clears
// it before its login, which a cancel during it then stops.
TEST_F(UploadRun, CancelFromBeforeThePressIsClearedByThePress) {
  StartServer({kA});
  for (int i = 0; i < 3; ++i) AddFile("k" + std::to_string(i), Cfdi33(kA, "XAXX010101000"));
  rows_[1]->SetErr("anterior");
  RecordingDisplay display;
  std::atomic<bool> cancel{true};  // "Cancelar" pressed with no run going

  // A refused login starts no run.
  RecordingForm refused(kUser, "equivocada");
  RunAll(refused, display, cancel);
  EXPECT_FALSE(cancel);
  EXPECT_EQ(refused.boxes.size(), 1u) << "refused, not cancelled";
  EXPECT_TRUE(display.Events().empty());
  cancel = true;

  // The next press that logs in uploads every row: the flag was for a run
  // that is over.
  RecordingForm form(kUser, kPass);
  RunAll(form, display, cancel);
  EXPECT_FALSE(cancel);
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/login", 2), 2);
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/cfdi", 3), 3);
  for (const auto& r : rows_) EXPECT_TRUE(r->Uploaded()) << r->Path;
  EXPECT_EQ(rows_[1]->Err(), "") << "a success never keeps an earlier run's failure";
  EXPECT_EQ(display.Of(Event::Value).back().number, 3);
  ExpectSweepAndEnd(display.Events(), 3);
}

TEST_F(UploadRun, EveryOwningAccountGetsTheFileAndCounts) {
  StartServer({kA, kB});
  // 3000 bytes of XML and 2000 of PDF: 4 KB, uploaded to both accounts.
  auto both = AddFile("ambos", Cfdi33(kA, kB, 3000), 2000);
  // Under 1 KB in all: counts one upload and no kilobytes.
  auto small = AddFile("chico", Cfdi33("XEXX010101000", kB));
  auto nobody = AddFile("ajeno", Cfdi33("XEXX010101000", "XAXX010101000"), 10);
  RecordingForm form(kUser, kPass);
  RecordingDisplay display;
  std::atomic<bool> cancel{false};
  RunAll(form, display, cancel);

  EXPECT_TRUE(fs::exists(server_->Store() / kA / "ambos.xml"));
  EXPECT_TRUE(fs::exists(server_->Store() / kB / "ambos.xml"));
  EXPECT_TRUE(fs::exists(server_->Store() / kB / "ambos.pdf"));
  EXPECT_TRUE(fs::exists(server_->Store() / kB / "chico.xml"));
  EXPECT_EQ(last_.totalcfdis, 3);
  EXPECT_EQ(last_.totaltamano, 8);
  EXPECT_TRUE(both->Uploaded() && both->IsPdf());
  EXPECT_TRUE(small->Uploaded());
  EXPECT_FALSE(small->IsPdf());
  // A CFDI that no account owns: nothing uploaded, but timed and counted.
  EXPECT_FALSE(nobody->Uploaded());
  EXPECT_FALSE(nobody->IsPdf()) << "no upload, so its PDF was never sent";
  EXPECT_EQ(nobody->Err(), "");
  EXPECT_GT(nobody->Proccess(), 0);
  EXPECT_EQ(display.Of(Event::Processed).size(), 3u);

  // Three uploads print as 3, without a decimal point, in both texts; the
  // processed count can exceed the row count.
  bool totals3 = false, processed3 = false;
  const std::regex totals(R"(3 CFDI's /   0\.01 MB Subidos    -   +[0-9]+\.[0-9]{2} Kb/Seg )");
  for (const auto& e : display.Of(Event::Totals))
    totals3 = totals3 || std::regex_match(e.text, totals);
  for (const auto& e : display.Of(Event::Processed))
    processed3 = processed3 || e.text == "3 XML Procesados de 3 Totales";
  EXPECT_TRUE(totals3);
  EXPECT_TRUE(processed3);
  // The bar counts rows, not uploads: full at the end, never past it.
  for (const auto& e : display.Of(Event::Value)) EXPECT_LE(e.number, 3);
  EXPECT_EQ(display.Of(Event::Value).back().number, 3);
}

// The same invoice saved more than once goes to each account once, by its
// first row in table order, also when the copies run at once in one batch
// (the service's delay keeps the first row's uploads on the wire while its
// batch-mates reach theirs). An account the first row failed on is tried
// again by the next, but not one that refused it (it answered for the
// invoice there); rows without a stamp are never the same invoice.
TEST_F(UploadRun, TheSameInvoiceGoesToEachAccountOnce) {
  StartServer({kA, kB, kFail, kRefuse},
              {"--fail-rfc", kFail, "--refuse-rfc", kRefuse, "--delay-ms", "30"});
  const std::string u1 = "6F35D3B5-3651-5370-BC2C-14CDBE384CD7";
  const std::string u2 = "9D81C696-0401-4F85-B703-6E0D3AFD6056";
  const std::string u3 = "2C0A9E4B-7F1D-4E6A-9B3C-5D8E7F6A1B2C";
  const std::string sep(1, fs::path::preferred_separator);
  const struct {
    const char* name;
    std::string xml;
    engine::RowOutcome outcome;
    std::vector<std::string> owners;  // uploaded to
    std::string note;
    std::string err = kFail;  // in the text of a failed row
  } cases[] = {
      {"dup/factura", Cfdi40(kA, kB, u1), engine::RowOutcome::kUploaded, {kA, kB}, ""},
      {"dup/factura (1)",
       Cfdi40(kA, kB, u1, 600),
       engine::RowOutcome::kDuplicate,
       {},
       "Duplicado: el mismo CFDI (UUID " + u1 + ") que dup" + sep + "factura.xml"},
      {"falla", Cfdi40(kFail, kB, u2), engine::RowOutcome::kFailed, {kB}, ""},
      // kFail is tried again, kB left out.
      {"falla (1)",
       Cfdi40(kFail, kB, u2, 700),
       engine::RowOutcome::kFailed,
       {},
       "Duplicado: el mismo CFDI (UUID " + u2 + ") que falla.xml"},
      {"sin-timbre", Cfdi40(kA, "XAXX010101000", ""), engine::RowOutcome::kUploaded, {kA}, ""},
      {"sin-timbre (1)", Cfdi40(kA, "XAXX010101000", ""), engine::RowOutcome::kUploaded, {kA}, ""},
      // The next batch, after the first has ended.
      {"dup/factura (2)",
       Cfdi40(kA, kB, u1, 800),
       engine::RowOutcome::kDuplicate,
       {},
       "Duplicado: el mismo CFDI (UUID " + u1 + ") que dup" + sep + "factura.xml"},
      // The UUID is compared as written.
      {"minusculas",
       Cfdi40(kA, kB, "6f35d3b5-3651-5370-bc2c-14cdbe384cd7"),
       engine::RowOutcome::kUploaded,
       {kA, kB},
       ""},
      // Only the receiver is in common with the first: the issuer's account is new.
      {"otro-emisor",
       Cfdi40("XEXX010101000", kB, u1),
       engine::RowOutcome::kDuplicate,
       {},
       "Duplicado: el mismo CFDI (UUID " + u1 + ") que dup" + sep + "factura.xml"},
      // The service refused the first copy for kRefuse: the next is not sent there.
      {"rechazo", Cfdi40(kRefuse, kB, u3), engine::RowOutcome::kFailed, {kB}, "", "rechazado"},
      {"rechazo (1)",
       Cfdi40(kRefuse, kB, u3, 900),
       engine::RowOutcome::kDuplicate,
       {},
       "Duplicado: el mismo CFDI (UUID " + u3 + ") que rechazo.xml"},
  };
  for (const auto& c : cases) AddFile(c.name, c.xml);
  RecordingForm form(kUser, kPass);
  RecordingDisplay display;
  std::atomic<bool> cancel{false};
  RunAll(form, display, cancel);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const engine::FileDataPtr& row = rows_[i];
    EXPECT_EQ(row->Outcome(), c.outcome) << c.name;
    EXPECT_EQ(row->UploadedTo(), c.owners) << c.name;
    if (c.outcome == engine::RowOutcome::kFailed) {
      EXPECT_THAT(row->Err(), HasSubstr(c.err)) << c.name;
    } else {
      EXPECT_EQ(row->Err(), "") << c.name;
    }
    EXPECT_EQ(row->Note(), c.note) << c.name;
    EXPECT_EQ(row->Identified().Version, "4.0") << c.name;
    const std::string stored = fs::path(c.name).filename().string() + ".xml";
    for (const std::string& rfc : {kA, kB}) {
      const bool want = std::find(c.owners.begin(), c.owners.end(), rfc) != c.owners.end();
      EXPECT_EQ(fs::exists(server_->Store() / rfc / stored), want) << c.name << " in " << rfc;
    }
  }
  EXPECT_EQ(server_->CountRequests("rfc=" + kFail, 2), 2) << "both rows try the failing account";
  EXPECT_EQ(server_->CountRequests("rfc=" + kRefuse, 1), 1)
      << "only the first tries the refusing one";
  EXPECT_EQ(last_.duplicates, 4);
  EXPECT_EQ(last_.totalcfdis, 8);
}

TEST_F(UploadRun, UnreadableAndForeignFilesEndTheirWorkerOnly) {
  StartServer({kA});
  for (int i = 0; i < 8; ++i) AddFile("u" + std::to_string(i), Cfdi33(kA, "XAXX010101000"));
  fs::remove(rows_[1]->Path);  // deleted after the scan
  std::ofstream(rows_[2]->Path, std::ios::trunc)
      << R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" Version="4.0"/>)";
  std::ofstream(rows_[3]->Path, std::ios::trunc) << "<Retenciones/>";
  std::ofstream(rows_[4]->Path, std::ios::trunc) << "<cfdi:Comprobante";
  // What the loader and the identification say, which the rows must carry unchanged.
  std::vector<std::string> want(8);
  want[1] = files::GetFile(rows_[1]->Path).err.Text();
  for (int i : {2, 3, 4}) {
    auto loaded = files::GetFile(rows_[static_cast<size_t>(i)]->Path);
    want[static_cast<size_t>(i)] = loaded.value.ValidateCFDI().Text();
  }
  ASSERT_THAT(want[1], HasSubstr(rows_[1]->Path));
  ASSERT_EQ(want[2], "Archivo XML no es un CFDI Valido 3.2 o 3.3 ");

  RecordingForm form(kUser, kPass);
  RecordingDisplay display;
  std::atomic<bool> cancel{false};
  RunAll(form, display, cancel);

  for (size_t i = 0; i < 8; ++i) {
    const auto& r = rows_[i];
    const bool bad = i >= 1 && i <= 4;
    EXPECT_EQ(r->Err(), want[i]) << i;
    EXPECT_EQ(r->Uploaded(), !bad) << i;
    EXPECT_EQ(r->Proccess() > 0, !bad) << i;
  }
  // A file deleted after the scan is missing, not unreadable: the plain
  // explanation differs.
  EXPECT_EQ(rows_[1]->ErrValue().Code(), ErrorCode::kNotFound);
  // Only the CFDI rows write the status texts; the bad ones log nothing.
  EXPECT_EQ(display.Of(Event::Processed).size(), 4u);
  // Failed rows count as handled: the bar ends full.
  ExpectBatches(display.Events(), 8);
  EXPECT_TRUE(LogMessages().empty());
  ExpectSweepAndEnd(display.Events(), 8);
}

// A name the service cannot take fails its row before anything of the file
// is read or sent; the rows beside it go up as usual.
TEST_F(UploadRun, NamesTheServiceCannotTakeFailTheirRowAndSendNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows cannot name a file with these bytes; CheckUploadName is tested apart";
#else
  StartServer({kA});
  const std::pair<std::string, std::string> cases[] = {
      {"con\\barra", "\"con\\barra\" (lleva / o \\)"},
      {"..", "\"..\" (un documento no puede llamarse así)"},
      {"salto\nde línea", "\"salto\\nde línea\" (lleva un carácter de control)"},
      {"retorno\r", "\"retorno\\r\" (lleva un carácter de control)"},
      {"bytes\xff\xfe", "\"bytes\xEF\xBF\xBD\xEF\xBF\xBD\" (no está en UTF-8 válido)"},
  };
  for (const auto& c : cases) AddFile(c.first, Cfdi33(kA, "XAXX010101000"));
  AddFile("bueno", Cfdi33(kA, "XAXX010101000"));
  RecordingForm form(kUser, kPass);
  RecordingDisplay display;
  std::atomic<bool> cancel{false};
  RunAll(form, display, cancel);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(rows_[i]->Path);
    EXPECT_EQ(rows_[i]->Err(),
              "Nombre de archivo no válido para Dorvel: " + cases[i].second + "; no se subió");
    EXPECT_EQ(rows_[i]->Outcome(), engine::RowOutcome::kFailed);
    EXPECT_FALSE(rows_[i]->Uploaded());
  }
  EXPECT_TRUE(rows_.back()->Uploaded()) << rows_.back()->Err();
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/cfdi", 1), 1);
#endif
}

// Every row a run handles ends in one told outcome: uploaded, failed with a
// reason, or explained. A PDF twin that is there but cannot be read fails its
// row before anything is sent: the XML alone would be taken by the service,
// which then refuses the same invoice with its PDF as a duplicate.
TEST_F(UploadRun, EveryRowEndsWithAToldOutcome) {
  StartServer({kA, kFail}, {"--fail-rfc", kFail});
  const std::string foreign = "XEXX010101000", publico = "XAXX010101000";
  struct Case {
    const char* name;
    engine::FileDataPtr row;
    engine::RowOutcome outcome;
    bool uploaded, isPdf;
    std::string errStart, note;
  };
  std::vector<Case> cases = {
      {"con-pdf", AddFile("con-pdf", Cfdi33(kA, publico), 50), engine::RowOutcome::kUploaded, true,
       true, "", ""},
      {"sin-pdf", AddFile("sin-pdf", Cfdi33(publico, kA)), engine::RowOutcome::kUploaded, true,
       false, "", ""},
      {"pdf-ilegible", AddFile("pdf-ilegible", Cfdi33(kA, publico)), engine::RowOutcome::kFailed,
       false, false, files::kUnreadableTwin, ""},
      {"ajeno", AddFile("ajeno", Cfdi33(foreign, publico), 50), engine::RowOutcome::kNoOwner, false,
       false, "", files::NoOwnerNote(foreign, publico)},
      {"sin-rfc", AddFile("sin-rfc", Cfdi33("", "")), engine::RowOutcome::kNoOwner, false, false,
       "",
       "Sin cuenta: ni el emisor (sin RFC) ni el receptor (sin RFC) son cuentas de este "
       "usuario; no se subió"},
      {"no-cfdi", AddFile("no-cfdi", "<Retenciones/>", 50), engine::RowOutcome::kNotCfdi, false,
       false, "expected element type <Comprobante> but have <Retenciones>", ""},
      {"a-medias", AddFile("a-medias", Cfdi33(kA, kFail)), engine::RowOutcome::kFailed, true, false,
       "ERROR No se pudo subir a cuenta " + kFail, ""},
  };
  // A folder named like the twin: unreadable as a file whatever the
  // process's privileges.
  fs::create_directory(dir_ / "cfdi" / "pdf-ilegible.pdf");
  // What an earlier run left on every row: none of it may outlive this run,
  // whatever this run makes of the row.
  for (const Case& c : cases) {
    c.row->SetErr("de una corrida anterior", ErrorCode::kConnect);
    c.row->SetNote("nota anterior");
    c.row->SetUploaded(true);
    c.row->SetIsPdf(true);
    c.row->SetProccess(99);
    c.row->SetOutcome(engine::RowOutcome::kAlreadyUploaded);
  }
  EXPECT_EQ(files::NoOwnerNote(foreign, publico), "Sin cuenta: ni el emisor " + foreign +
                                                      " ni el receptor " + publico +
                                                      " son cuentas de este usuario; no se subió");

  RecordingForm form(kUser, kPass);
  RecordingDisplay display;
  std::atomic<bool> cancel{false};
  RunAll(form, display, cancel);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.row->Outcome(), c.outcome);
    EXPECT_EQ(c.row->Uploaded(), c.uploaded);
    EXPECT_EQ(c.row->IsPdf(), c.isPdf);
    EXPECT_EQ(c.row->Note(), c.note);
    if (c.errStart.empty()) {
      EXPECT_EQ(c.row->Err(), "");
      EXPECT_EQ(c.row->Message(), c.note);
    } else {
      EXPECT_EQ(c.row->Err().rfind(c.errStart, 0), 0u) << c.row->Err();
      EXPECT_EQ(c.row->Message(), c.row->Err());
    }
  }
  // The unreadable twin's row names the PDF, and nothing of it reached the service.
  const auto& twin = cases[2].row;
  EXPECT_EQ(twin->ErrValue().Code(), ErrorCode::kUnreadable);
  EXPECT_EQ(twin->Proccess(), 0) << "a file that could not be read took no upload time";
  EXPECT_THAT(twin->Err(), HasSubstr((dir_ / "cfdi" / "pdf-ilegible.pdf").string()));
  EXPECT_FALSE(fs::exists(server_->Store() / kA / "pdf-ilegible.xml"));
  EXPECT_TRUE(fs::exists(server_->Store() / kA / "con-pdf.pdf"));
  // Uploads counted: con-pdf, sin-pdf and a-medias's one good account; the
  // rows that no account owns count nothing.
  EXPECT_EQ(last_.totalcfdis, 3);
}

TEST_F(UploadRun, FailedAndRefusedUploadsOnDifferentAccounts) {
  StartServer({kFail, kRefuse, kA}, {"--fail-rfc", kFail, "--refuse-rfc", kRefuse});
  auto failThenRefuse = AddFile("fr", Cfdi33(kFail, kRefuse), 100);
  auto okThenFail = AddFile("of", Cfdi33(kA, kFail));  // accounts order: FFF before AAA
  RecordingForm form(kUser, kPass);
  RecordingDisplay display;
  std::atomic<bool> cancel{false};
  RunAll(form, display, cancel);

  const std::string refusal = "CFDI rechazado (simulado) por la cuenta " + kRefuse;
  // The later failure replaces the earlier one.
  EXPECT_EQ(failThenRefuse->Err(),
            "ERROR API No se pudo subir a cuenta " + kRefuse + " - " + refusal);
  EXPECT_FALSE(failThenRefuse->Uploaded());
  EXPECT_TRUE(failThenRefuse->IsPdf());
  EXPECT_GT(failThenRefuse->Proccess(), 0);

  const std::string prefix = "ERROR No se pudo subir a cuenta " + kFail + " - ";
  const std::string err = okThenFail->Err();
  ASSERT_THAT(err, ::testing::StartsWith(prefix));
  const std::string httpText = err.substr(prefix.size());
  EXPECT_THAT(httpText, ::testing::StartsWith("Error en Dorvel APIv4:"));
  EXPECT_TRUE(okThenFail->Uploaded()) << "one account took it";
  EXPECT_EQ(last_.totalcfdis, 1);
  // One upload of three went through, yet both rows were handled: full bar.
  EXPECT_EQ(display.Of(Event::Value).back().number, 2);

  const auto messages = LogMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "ERROR  " + refusal), 1);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "ERROR  " + httpText), 2);
  EXPECT_EQ(messages.size(), 3u);

  // Each failure makes its row current once more, before the row's final
  // current-row call.
  for (int row : {0, 1}) {
    const auto rowsMade = display.Of(Event::Row);
    const long count = std::count_if(rowsMade.begin(), rowsMade.end(),
                                     [&](const Event& e) { return e.number == row; });
    const int failures = row == 0 ? 2 : 1;
    // failures + the worker's own + the sweep (+ the last row's jump to 0)
    EXPECT_EQ(count, failures + 2 + (row == 0 ? 1 : 0)) << row;
  }
}

// 600 files against a service where one account accepts, one refuses, one
// fails with 500 and one drops the connection mid-reply. Every row ends with
// its exact text, the totals count exactly the accepted uploads, and the
// service holds exactly those.
TEST_F(UploadRun, SixHundredFilesAgainstMisbehavingAccounts) {
  const std::string kDrop = "DDD070707DDD";
  StartServer({kA, kRefuse, kFail, kDrop},
              {"--refuse-rfc", kRefuse, "--fail-rfc", kFail, "--drop-rfc", kDrop});
  const std::string refused = "ERROR API No se pudo subir a cuenta " + kRefuse +
                              " - CFDI rechazado (simulado) por la cuenta " + kRefuse;
  const std::string failed =
      "ERROR No se pudo subir a cuenta " + kFail +
      " - Error en Dorvel APIv4:falla simulada del servicio para la cuenta " + kFail + " ";
  const std::string dropped = "ERROR No se pudo subir a cuenta " + kDrop +
                              " - read response:Transferred a partial file (transfer closed with "
                              "17 bytes remaining to read)";
  const struct {
    std::string emisor, receptor;
    bool uploaded;
    std::string err;
  } kinds[] = {
      {kA, "XAXX010101000", true, ""},
      {kRefuse, "XAXX010101000", false, refused},
      {kFail, "XAXX010101000", false, failed},
      {kDrop, "XAXX010101000", false, dropped},
      {kA, kDrop, true, dropped},       // accepted by one account, dropped by the next
      {kFail, kRefuse, false, failed},  // accounts go in login order: the 500 comes last
  };
  constexpr int kFiles = 600;
  const int nKinds = static_cast<int>(std::size(kinds));
  for (int i = 0; i < kFiles; ++i) {
    const auto& k = kinds[i % nKinds];
    char name[16];
    std::snprintf(name, sizeof name, "f%03d", i);
    AddFile(name, Cfdi33(k.emisor, k.receptor, 2048), i % 2 ? 1024 : -1);  // 2 or 3 KB
  }
  RecordingForm form(kUser, kPass);
  RecordingDisplay display;
  std::atomic<bool> cancel{false};
  RunAll(form, display, cancel);

  int accepted = 0;
  double kb = 0;
  for (int i = 0; i < kFiles; ++i) {
    const auto& k = kinds[i % nKinds];
    const auto& r = rows_[static_cast<std::size_t>(i)];
    EXPECT_EQ(r->Err(), k.err) << r->Path;
    EXPECT_EQ(r->Uploaded(), k.uploaded) << r->Path;
    EXPECT_GT(r->Proccess(), 0) << r->Path;
    if (k.uploaded) {
      ++accepted;
      kb += i % 2 ? 3 : 2;
    }
  }
  EXPECT_EQ(accepted, 200);
  EXPECT_EQ(last_.totalcfdis, accepted);
  EXPECT_EQ(last_.totaltamano, kb);
  EXPECT_EQ(last_.totalxml, kFiles);
  int stored = 0;
  for (const auto& e : fs::recursive_directory_iterator(server_->Store()))
    stored += e.is_regular_file() && e.path().extension() == ".xml";
  EXPECT_EQ(stored, accepted) << "nothing refused, failed or dropped is stored";
  bool finalCount = false;
  for (const auto& e : display.Of(Event::Processed))
    finalCount = finalCount || e.text == "200 XML Procesados de 600 Totales";
  EXPECT_TRUE(finalCount);
  // One log line per failed upload: 100 of each kind, the mixed rows twice.
  EXPECT_EQ(LogMessages().size(), 600u);
  ExpectSweepAndEnd(display.Events(), kFiles);
}

TEST_F(UploadRun, MissingCredentialsStopBeforeTheLogin) {
  StartServer({kA});
  AddFile("x", Cfdi33(kA, kA));
  const std::pair<std::string, std::string> cases[] = {{"", kPass}, {kUser, ""}, {"", ""}};
  for (const auto& [correo, password] : cases) {
    RecordingForm form(correo, password);
    RecordingDisplay display;
    std::atomic<bool> cancel{false};
    RunAll(form, display, cancel);
    ASSERT_EQ(form.boxes.size(), 1u);
    EXPECT_EQ(form.boxes[0].first, "Error");
    EXPECT_EQ(form.boxes[0].second, "Obligatorio indicar Usuario y Contraseña");
    EXPECT_TRUE(display.Events().empty());
  }
  EXPECT_EQ(server_->CountRequests("/api/dorvel/v4/login", 0), 0);
  EXPECT_TRUE(LogMessages().empty());
}

TEST_F(UploadRun, FailedLoginShowsTheBoxThenLogs) {
  StartServer({kA});
  AddFile("x", Cfdi33(kA, kA));
  RecordingForm form(kUser, "equivocada");
  RecordingDisplay display;
  std::atomic<bool> cancel{false};
  size_t linesWhileBoxOpen = 99;
  form.onShow = [&] { linesWhileBoxOpen = LogMessages().size(); };
  RunAll(form, display, cancel);

  ASSERT_EQ(form.boxes.size(), 1u);
  EXPECT_EQ(form.boxes[0].first, "Error");
  EXPECT_THAT(form.boxes[0].second, ::testing::StartsWith("Error en Dorvel APIv4:"));
  EXPECT_EQ(linesWhileBoxOpen, 0u);
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"ERROR  " + form.boxes[0].second});
  EXPECT_TRUE(display.Events().empty());
  EXPECT_FALSE(rows_[0]->Uploaded());
}

TEST_F(UploadRun, SubmitErrorIsLoggedAndThePressGoesOn) {
  StartServer({kA});
  AddFile("x", Cfdi33(kA, "XAXX010101000"));
  RecordingForm form(kUser, kPass);
  form.submitError = "campo sin enlazar";
  RecordingDisplay display;
  std::atomic<bool> cancel{false};
  RunAll(form, display, cancel);
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"Error Submit  campo sin enlazar"});
  EXPECT_TRUE(rows_[0]->Uploaded());
}

TEST_F(UploadRun, OneRunAtATimeOverTheRowsItStartedWith) {
  StartServer({kA}, {"--delay-ms", "150"});
  for (int i = 0; i < 3; ++i) AddFile("r" + std::to_string(i), Cfdi33(kA, "XAXX010101000"));
  const engine::FileList started = rows_;
  RecordingForm form(kUser, kPass);
  RecordingDisplay display;
  std::atomic<bool> cancel{false};
  UploadCommand cmd(form, display, *log_, *client_, cancel);
  cmd.Press(rows_);
  EXPECT_TRUE(cmd.Running());
  // A rescan replaces the list while the run goes on; another press does
  // nothing while the run lasts.
  rows_ = {std::make_shared<engine::FileData>((dir_ / "cfdi" / "otro.xml").string(), 0)};
  cmd.Press(rows_);
  EXPECT_EQ(form.submits, 1);
  cmd.WaitIdle();
  EXPECT_FALSE(cmd.Running());
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/login", 1), 1);
  for (const auto& r : started) EXPECT_TRUE(r->Uploaded()) << r->Path;
  EXPECT_EQ(rows_[0]->Err(), "");
  EXPECT_EQ(display.Of(Event::Value).back().number, 3);

  // Once it has ended, a press over the same rows uploads them again: rows
  // already uploaded are not skipped (the stand-in refuses a name it has).
  cmd.Press(started);
  cmd.WaitIdle();
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/login", 2), 2);
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/cfdi", 6), 6);
  // Each row shows this run's outcome: refused, with no check mark left
  // from the first run.
  for (const auto& r : started) {
    EXPECT_FALSE(r->Uploaded());
    EXPECT_EQ(r->Outcome(), novu::engine::RowOutcome::kFailed);
    EXPECT_THAT(r->Err(),
                ::testing::StartsWith("ERROR API No se pudo subir a cuenta " + kA + " - "));
    EXPECT_EQ(r->ErrValue().Code(), novu::ErrorCode::kRefused);
  }
}

TEST_F(UploadRun, LogInAloneGivesTheAccountsAndStartsNoRun) {
  StartServer({kB, kA});
  AddFile("x", Cfdi33(kA, kB));
  RecordingDisplay display;
  std::atomic<bool> cancel{false};
  {
    RecordingForm form(kUser, kPass);
    UploadCommand cmd(form, display, *log_, *client_, cancel);
    const Result<std::vector<std::string>> login = cmd.LogIn();
    EXPECT_FALSE(login.err) << login.err.Text();
    EXPECT_EQ(login.value, (std::vector<std::string>{kB, kA}));
    EXPECT_FALSE(cmd.Running());
    EXPECT_TRUE(form.boxes.empty());
  }
  {
    // A failure is the same one a press shows and logs.
    RecordingForm form(kUser, "equivocada");
    UploadCommand cmd(form, display, *log_, *client_, cancel);
    const Result<std::vector<std::string>> login = cmd.LogIn();
    ASSERT_TRUE(login.err);
    EXPECT_TRUE(login.value.empty());
    ASSERT_EQ(form.boxes.size(), 1u);
    EXPECT_EQ(form.boxes[0].second, login.err.Text());
    EXPECT_EQ(LogMessages(), std::vector<std::string>{"ERROR  " + login.err.Text()});
  }
  EXPECT_TRUE(display.Events().empty());
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/login", 2), 2);
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/cfdi", 0), 0);
  EXPECT_FALSE(rows_[0]->Uploaded());
}

// --- the scan command ------------------------------------------------------

using ScanCommandTest = UploadRun;

std::vector<std::string> Names(const engine::FileList& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(fs::path(r->Path).filename().string());
  return out;
}

TEST_F(ScanCommandTest, StartScansOnItsOwnThreadAndHandsOverRowsInTheAskedOrder) {
  std::filesystem::create_directories(dir_ / "cfdi" / "sub");
  AddFile("m", std::string(3 * 1024, 'x'));
  AddFile("B", std::string(1 * 1024, 'x'));
  AddFile("sub/a", std::string(2 * 1024, 'x'));
  AddFile("z", std::string(2 * 1024, 'x'));

  std::mutex mu;
  std::condition_variable cv;
  std::vector<Result<engine::FileList>> results;
  std::vector<std::thread::id> threads;
  const auto done = [&](Result<engine::FileList> r) {
    std::lock_guard g(mu);
    results.push_back(std::move(r));
    threads.push_back(std::this_thread::get_id());
    cv.notify_all();
  };
  {
    // The command may be gone before its scans hand their rows over.
    const ScanCommand command(log_.get());
    command.Start((dir_ / "cfdi").string(), {}, done);
    command.Start((dir_ / "cfdi").string(),
                  {engine::SortColumn::Size, engine::SortOrder::Descending}, done);
  }
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return results.size() == 2; }));
  for (const auto& t : threads) EXPECT_NE(t, std::this_thread::get_id());
  for (const auto& r : results) EXPECT_FALSE(r.err) << r.err.Text();
  const std::vector<std::string> byPath{"B.xml", "m.xml", "sub/a.xml", "z.xml"};
  const auto relative = [&](const engine::FileList& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
      out.push_back(fs::path(r->Path).lexically_relative(dir_ / "cfdi").generic_string());
    return out;
  };
  // Either scan may end first; tell them apart by their order.
  const bool pathFirst = relative(results[0].value) == byPath;
  EXPECT_EQ(relative(results[pathFirst ? 0 : 1].value), byPath);
  // Sizes 3, 2, 2 and 1 KB, largest first.
  const auto& bySize = results[pathFirst ? 1 : 0].value;
  ASSERT_EQ(bySize.size(), 4u);
  EXPECT_EQ(Names(bySize).front(), "m.xml");
  EXPECT_EQ(Names(bySize).back(), "B.xml");
  EXPECT_EQ(bySize[1]->Size, 2);
  EXPECT_EQ(bySize[2]->Size, 2);
}

TEST_F(ScanCommandTest, AFailureIsLoggedOnlyWhenTheCommandHasALog) {
  const std::string missing = (dir_ / "no-such-folder").string();
  const Result<engine::FileList> quiet = ScanCommand(nullptr).Run(missing, {});
  ASSERT_TRUE(quiet.err);
  EXPECT_TRUE(quiet.value.empty());
  std::ifstream before(dir_ / "error.log");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(before), {}), "");

  const Result<engine::FileList> logged = ScanCommand(log_.get()).Run(missing, {});
  ASSERT_TRUE(logged.err);
  EXPECT_EQ(logged.err.Text(), quiet.err.Text());
  std::ifstream after(dir_ / "error.log");
  std::string line;
  ASSERT_TRUE(std::getline(after, line));
  EXPECT_THAT(line, FullyMatches(R"(error: .* scan\.cpp:[0-9]+: .*)"));
  EXPECT_THAT(line, ::testing::EndsWith(": " + logged.err.Text()));
  EXPECT_FALSE(std::getline(after, line));
}

}  // namespace
