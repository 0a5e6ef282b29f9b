// Upload runs against the faults of an office network, on 127.0.0.1: what
// each row says, which bound it names, whether the run stops early, and how
// many requests the service saw.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/dorvel.h"
#include "config.h"
#include "engine/row.h"
#include "engine/upload.h"
#include "shell/errorlog.h"
#include "support/dev_server.h"
#include "support/environment.h"
#include "support/fault_service.h"
#include "support/raw_server.h"
#include "support/short_limits.h"
#include "support/system.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using namespace novu;
using namespace novu::engine;
using namespace std::chrono_literals;
using novu::config::NUMRUTINAS;
using novu::testing::Fault;
using novu::testing::FaultService;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const std::string kA = "AAA010101AAA";

class Form : public UploadForm {
 public:
  Error Submit(Usuario& u) override {
    u.Correo = "prueba@novu.mx";
    u.Password = "secreto-1";
    return {};
  }
  void ShowError(const std::string&, const std::string& text) override {
    std::lock_guard guard(mu);
    boxes.push_back(text);
  }
  std::mutex mu;
  std::vector<std::string> boxes;
};

// Keeps what the run told beyond its rows.
class Display : public RunDisplay {
 public:
  void RunStarted(int) override {}
  void RowDone(const FinishedRow&) override {}
  void BatchDone(int) override {}
  void RunEnded(int, double) override {}
  void RunStopped(const std::string& why) override {
    std::lock_guard guard(mu);
    stopped = why;
  }
  std::mutex mu;
  std::string stopped;
};

class FaultRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "cfdi");
    log_ = std::make_unique<shell::ErrorLog>((dir_ / "error.log").string());
    novu::testing::ClearProxyVariables();
  }
  void TearDown() override { novu::testing::ClearProxyVariables(); }

  void AddRows(int n) {
    for (int i = 0; i < n; ++i) {
      const fs::path p = dir_ / "cfdi" / ("f" + std::to_string(10 + i) + ".xml");
      std::ofstream(p, std::ios::binary) << novu::testing::Cfdi33(kA, "XAXX010101000");
      rows_.push_back(std::make_shared<engine::FileData>(p.string(), 0));
    }
  }

  // One press against the service at `server`, within `limits`.
  void Run(const std::string& server, const api::Limits& limits) {
    api::Client client(server, limits);
    UploadCommand cmd(form_, display_, *log_, client, cancel_);
    cmd.Press(rows_);
    cmd.WaitIdle();
  }

  novu::testing::TempFolder tmp_;
  fs::path dir_ = novu::testing::U8Path(tmp_.path());
  std::unique_ptr<shell::ErrorLog> log_;
  engine::FileList rows_;
  Form form_;
  Display display_;
  std::atomic<bool> cancel_{false};
};

// Eight rows: a first batch of six, then two. A batch whose every upload met
// a dead network stops the run before the second.
TEST_F(FaultRun, EachFaultIsToldWithItsBoundAndStopsTheRunWhenTheServiceIsGone) {
  const std::string refused = "ERROR No se pudo subir a cuenta " + kA + " - ";
  const std::string gone = "Dorvel no responde; se detuvo la subida: ";
  struct Case {
    std::string name;
    Fault fault;
    std::function<void(api::Limits&)> lower;
    ::testing::Matcher<std::string> rowText;  // every failed row's text, and the stop's cause
    int failedRows;  // the first ones; the rest not started when the run stopped
    bool stops;
    int uploadsSeen;
  } cases[] = {
      {"a service that stops answering", Fault::kStall, [](api::Limits& l) { l.stall = 200ms; },
       HasSubstr("ningún dato se movió en 200 milisegundos (límite de espera sin datos)"),
       NUMRUTINAS, true, NUMRUTINAS},
      {"a reply that trickles", Fault::kTrickle,
       [](api::Limits& l) {
         l.slowWindow = 200ms;
         l.slowFloorBytesPerSecond = 1000;
       },
       HasSubstr(
           "menos de 1000 bytes por segundo durante 200 milisegundos (límite de velocidad mínima)"),
       NUMRUTINAS, true, NUMRUTINAS},
      // The body had gone out whole: the service may have stored it, so it is
      // not sent again, by the client or by libcurl (on the connection the
      // login left open, libcurl would have).
      {"a reset after the body", Fault::kResetAfterBody, [](api::Limits&) {},
       ::testing::AnyOf(HasSubstr("Server returned nothing"),
                        HasSubstr("la conexión se cortó después de enviar la solicitud completa")),
       NUMRUTINAS, true, NUMRUTINAS},
      {"a gateway's page", Fault::kBadGateway, [](api::Limits&) {},
       HasSubstr("Error en Dorvel APIv4:Respuesta inesperada (HTTP 502), probablemente de un "
                 "proxy o un portal de la red, no de Dorvel: 502 Bad Gateway "),
       8, false, 8},
      // The service says it stored nothing: tried three times each.
      {"a 503 page", Fault::kUnavailable, [](api::Limits&) {},
       HasSubstr("Error en Dorvel APIv4:Respuesta inesperada (HTTP 503), probablemente de un "
                 "proxy o un portal de la red, no de Dorvel: Servicio no disponible  (tras 3 "
                 "intentos)"),
       8, false, 24},
      {"a captive portal", Fault::kPortal, [](api::Limits&) {},
       HasSubstr(" \nRespuesta inesperada (HTTP 200), probablemente de un proxy o un portal de la "
                 "red, no de Dorvel: Bienvenido a la red del hotel\n "),
       8, false, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rows_.clear();
    AddRows(8);
    display_.stopped.clear();
    FaultService service(c.fault);
    api::Limits limits = novu::testing::ShortLimits();
    c.lower(limits);
    Run(service.base(), limits);

    EXPECT_TRUE(form_.boxes.empty());
    for (int i = 0; i < 8; ++i) {
      const engine::FileData& row = *rows_[static_cast<size_t>(i)];
      if (i < c.failedRows) {
        EXPECT_EQ(row.Outcome(), engine::RowOutcome::kFailed) << i;
        EXPECT_THAT(row.Err(), StartsWith(refused)) << i;
        EXPECT_THAT(row.Err(), c.rowText) << i;
      } else {
        EXPECT_EQ(row.Outcome(), engine::RowOutcome::kNotStarted) << i;
        EXPECT_EQ(row.Note(), "No iniciado") << i;
        EXPECT_EQ(row.Err(), "") << i;
      }
    }
    if (c.stops) {
      EXPECT_THAT(display_.stopped, StartsWith(gone));
      EXPECT_THAT(display_.stopped, c.rowText);
    } else {
      EXPECT_EQ(display_.stopped, "");
    }
    EXPECT_EQ(service.Logins(), 1);
    EXPECT_EQ(service.Uploads(), c.uploadsSeen);
  }
}

// A token the service stops taking during the run: one login more for the
// whole run, then each refused upload once more.
TEST_F(FaultRun, AnExpiredTokenLogsInAgainOnce) {
  AddRows(8);
  FaultService service(Fault::kExpiredToken);
  Run(service.base(), novu::testing::ShortLimits());
  for (const auto& row : rows_) {
    EXPECT_EQ(row->Outcome(), engine::RowOutcome::kUploaded) << row->Path << ": " << row->Err();
  }
  EXPECT_EQ(service.Logins(), 2);
  // Every upload refused with the first token was sent again with the second.
  EXPECT_GE(service.UploadsWith("t1"), 1);
  EXPECT_EQ(service.UploadsWith("t2"), 8);
  EXPECT_EQ(service.Uploads(), 8 + service.UploadsWith("t1"));
  EXPECT_EQ(display_.stopped, "");
}

TEST_F(FaultRun, ARefusedRenewalStopsTheRunWithTheLoginsText) {
  AddRows(8);
  FaultService service(Fault::kExpiredAndRefused);
  Run(service.base(), novu::testing::ShortLimits());
  const std::string loginText =
      "Error en Dorvel APIv4:{\"error\":\"usuario o contraseña incorrectos\"} ";
  EXPECT_EQ(display_.stopped, loginText);
  EXPECT_EQ(service.Logins(), 2);
  // The first batch's rows that were started before the refusal fail with
  // the login's text; the coordinator starts none after it, so the rest of
  // the batch (how many depends on how fast its threads came up) and every
  // later row were never started.
  size_t failed = 0;
  while (failed < rows_.size() && rows_[failed]->Outcome() == engine::RowOutcome::kFailed) {
    EXPECT_EQ(rows_[failed]->Err(), "ERROR No se pudo subir a cuenta " + kA + " - " + loginText)
        << failed;
    ++failed;
  }
  EXPECT_GE(failed, 1u);
  EXPECT_LE(failed, static_cast<size_t>(NUMRUTINAS));
  for (size_t i = failed; i < rows_.size(); ++i) {
    EXPECT_EQ(rows_[i]->Outcome(), engine::RowOutcome::kNotStarted) << i;
    EXPECT_EQ(rows_[i]->Err(), "") << i;
  }
  EXPECT_EQ(service.Uploads(), service.UploadsWith("t1")) << "nothing sent after the refusal";
}

// "Cancelar" while the service holds a whole batch: cut off within a second
// or so, not after the stall bound.
TEST_F(FaultRun, CancelDuringAStallCutsOffTheBatch) {
  AddRows(8);
  FaultService service(Fault::kStall);
  service.onUpload = [this](int n) {
    if (n == NUMRUTINAS) cancel_ = true;
  };
  api::Limits limits = novu::testing::ShortLimits();
  limits.stall = 10min;
  Run(service.base(), limits);
  for (int i = 0; i < 8; ++i) {
    const engine::FileData& row = *rows_[static_cast<size_t>(i)];
    if (i < NUMRUTINAS) {
      EXPECT_EQ(row.Outcome(), engine::RowOutcome::kFailed) << i;
      EXPECT_EQ(row.Err(), "Cancelado durante el envío; vuelva a subirlo") << i;
      EXPECT_FALSE(row.Uploaded()) << i;
    } else {
      EXPECT_EQ(row.Outcome(), engine::RowOutcome::kNotStarted) << i;
    }
  }
  EXPECT_EQ(service.Uploads(), NUMRUTINAS);
  EXPECT_EQ(display_.stopped, "") << "a cancel is the user's, not the service's";
}

TEST_F(FaultRun, ADeadProxyIsNamedInTheLoginsBox) {
  AddRows(2);
  FaultService service(Fault::kNone);
  const std::string proxy = "http://127.0.0.1:" + std::to_string(novu::testing::ClosedPort());
  novu::testing::SetEnv("HTTP_PROXY", proxy);
  Run(service.base(), novu::testing::ShortLimits());
  ASSERT_EQ(form_.boxes.size(), 1u);
  EXPECT_THAT(form_.boxes[0], HasSubstr("no se pudo llegar al proxy " + proxy + ": "));
  EXPECT_THAT(form_.boxes[0], HasSubstr(" (tras 3 intentos)"));
  EXPECT_EQ(service.Logins(), 0);
  EXPECT_EQ(rows_[0]->Outcome(), engine::RowOutcome::kPending) << "no run without a login";
}

// The login waits on the network for no more than its bound, and the
// cancel stops it sooner.
TEST_F(FaultRun, TheLoginIsBoundedAndCancelStopsIt) {
  AddRows(1);
  novu::testing::RawServer stalled(
      [](const novu::testing::RawRequest&, novu::testing::RawConn& c) { c.WaitForClose(); });
  api::Limits limits = novu::testing::ShortLimits();
  limits.login = 300ms;
  Run(stalled.base(), limits);
  ASSERT_EQ(form_.boxes.size(), 1u);
  EXPECT_THAT(form_.boxes[0], HasSubstr("no terminó en 300 milisegundos (límite de tiempo total)"));

  form_.boxes.clear();
  limits.login = 10min;
  limits.stall = 10min;
  api::Client client(stalled.base(), limits);
  UploadCommand cmd(form_, display_, *log_, client, cancel_);
  cmd.Press(rows_);
  EXPECT_TRUE(cmd.Running()) << "the press returns while the login waits";
  while (stalled.requests().size() < 2) std::this_thread::yield();
  cancel_ = true;
  cmd.WaitIdle();
  EXPECT_TRUE(form_.boxes.empty()) << "a cancelled login shows no box";
  EXPECT_EQ(rows_[0]->Outcome(), engine::RowOutcome::kNotStarted);
}

}  // namespace
