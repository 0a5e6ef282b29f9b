// dorvel-cli upload, run as a process against the stand-in service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#endif

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/cli.h"
#include "support/dev_server.h"
#include "support/fault_service.h"
#include "support/file_fixtures.h"
#include "support/process.h"
#include "support/raw_server.h"
#include "support/temp_folder.h"

#ifdef DORVEL_DEV_SERVER

namespace fs = std::filesystem;
using json = nlohmann::json;
using novu::testing::AccountsJson;
using novu::testing::Cfdi33;
using novu::testing::Cfdi40;
using novu::testing::DevServer;
using novu::testing::kSeparator;
using novu::testing::Process;
using novu::testing::ReadAll;
using novu::testing::RunOptions;
using ::testing::HasSubstr;

namespace {

const std::string kA = "AAA010101AAA", kB = "BBB020202BBB";
const char kUser[] = "cli@novu.mx";
const char kPass[] = "clave secreta";

using Result = novu::testing::CliJsonResult;

class CliUpload : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "cfdi"); }
  void TearDown() override { server_.reset(); }

  void StartServer(const std::vector<std::string>& args = {}) {
    server_ = std::make_unique<DevServer>(DORVEL_DEV_SERVER, dir_ / "server",
                                          AccountsJson(kUser, kPass, {kA, kB}), args);
    ASSERT_TRUE(server_->Ok());
  }

  void AddFile(const std::string& rel, const std::string& xml, long pdfBytes = -1) {
    const fs::path p = dir_ / "cfdi" / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << xml;
    if (pdfBytes >= 0)
      std::ofstream(fs::path(p).replace_extension(".pdf"), std::ios::binary)
          << std::string(pdfBytes, '%');
  }

  std::string LogText() const { return cli_.LogText(); }

  // Starts dorvel-cli with `stdinText` as its standard input.
  std::unique_ptr<Process> Start(const std::vector<std::string>& args, const std::string& stdinText,
                                 const std::string& stdoutPath = {}) {
    RunOptions options = cli_.Options(stdinText);
    for (const auto& extra : extraEnv_) options.env.push_back(extra);
    if (stdoutPath == kClosedPipe) {
      options.out = RunOptions::Out::kClosedPipe;
    } else if (!stdoutPath.empty()) {
      options.out = RunOptions::Out::kFile;
      options.stdoutFile = stdoutPath;
    }
    return cli_.Start(args, std::move(options));
  }

  // As Start's `stdoutPath`: a pipe whose reader has gone (`| head`).
  static constexpr const char* kClosedPipe = "|closed";

  static Result Wait(Process& process) { return novu::testing::JsonResult(process.Wait()); }

  Result Run(std::vector<std::string> args,
             const std::string& stdinText = std::string(kPass) + "\n") {
    return Wait(*Start(args, stdinText));
  }

  std::vector<std::string> UploadArgs(bool dryRun = false) const {
    std::vector<std::string> a{"upload", "--server", server_->Url(), "--user", kUser};
    if (dryRun) a.push_back("--dry-run");
    a.push_back(novu::testing::Utf8Of(dir_ / "cfdi"));
    return a;
  }

  novu::testing::TempFolder tmp_;
  fs::path dir_ = novu::testing::U8Path(tmp_.path());
  novu::testing::CliHome cli_{dir_};
  std::unique_ptr<DevServer> server_;
  // Set for the next programs started, after the fixture's own.
  std::vector<std::pair<std::string, std::string>> extraEnv_;
};

TEST_F(CliUpload, UsageErrorsExitTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"upload"},
      {"upload", "DIR"},                                       // no --user
      {"upload", "--user", "a@b.mx"},                          // no folder
      {"upload", "--user", "a@b.mx", "D1", "D2"},              // two folders
      {"upload", "--user", "a@b.mx", "--password", "x", "D"},  // no such option
      {"upload", "D", "--user"},                               // option without its value
  };
  for (const auto& args : cases) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(args);
    EXPECT_THAT(r.err, HasSubstr("uso:")) << ::testing::PrintToString(args);
  }
}

// Each usage error says, in Spanish, what is wrong with the command line.
TEST_F(CliUpload, UsageErrorsSayWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"upload", "D"}, "dorvel-cli: upload necesita --user CORREO\n"},
      {{"upload", "--user", "a@b.mx"}, "dorvel-cli: upload necesita una carpeta\n"},
      {{"upload", "--user", "a@b.mx", "--pass", "D"}, "dorvel-cli: opción desconocida: '--pass'\n"},
      // An address without its scheme would only fail later, as a request
      // that names neither the option nor the fix.
      {{"upload", "--server", "dorvel.example.mx", "--user", "a@b.mx", "D"},
       "dorvel-cli: --server necesita la dirección completa, con http:// o https:// delante (por "
       "ejemplo https://dorvel.example.mx)\n"},
      {{"upload", "--server=127.0.0.1:8080", "--user", "a@b.mx", "D"},
       "dorvel-cli: --server necesita la dirección completa, con http:// o https:// delante (por "
       "ejemplo https://127.0.0.1:8080)\n"},
      {{"subir"}, "dorvel-cli: comando desconocido: 'subir'\n"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err.substr(0, r.err.find("uso:")), c.says) << ::testing::PrintToString(c.args);
  }
}

// How the command line is read, at its edges: the first fault from the left
// is the one told; a value is taken whatever it looks like; `--` ends the
// options; a repeated option's last value stands. A line that reads well
// reaches the scan of its folder, which here does not exist: the folder it
// names shows what was taken as the folder.
TEST_F(CliUpload, CommandLineEdgeCases) {
  const std::string url = "http://127.0.0.1:" + std::to_string(novu::testing::ClosedPort());
  const std::string needsScheme =
      "--server necesita la dirección completa, con http:// o https:// delante (por ejemplo "
      "https://";
  const std::string unknownLimit =
      "' (connect, idle, slow-window, slow-floor, login, retry-1, retry-2, retry-after-max)";
  const struct {
    std::vector<std::string> args;  // after "upload"
    std::string says;               // the usage error; empty: the line was taken
    std::string folder;             // what was taken as the folder
  } cases[] = {
      {{"--user=" + std::string(kUser), "F1"}, "", "F1"},
      {{"--user", "a@b.mx", "--user", kUser, "F2"}, "", "F2"},
      {{"--user=", "F3"}, "", "F3"},  // an empty value, not the next argument
      {{"--user", "--user", "F4"}, "", "F4"},
      {{"--user", "--", "F5"}, "", "F5"},
      {{"--server", "nada", "--server", url, "--user", kUser, "F6"}, needsScheme + "nada)", ""},
      {{"--server", "http://x.example", "--server", url + "//", "--user", kUser, "F7"}, "", "F7"},
      {{"--server=", "--user", kUser, "F"}, "--server necesita una dirección", ""},
      {{"--server", "--user", kUser, "F"}, needsScheme + "--user)", ""},
      {{"--server", "--user=", kUser, "F"}, needsScheme + "--user=)", ""},
      {{"--user", kUser, "--", "-x"}, "", "-x"},
      {{"--user", kUser, "--", "--"}, "", "--"},
      {{"--user", kUser, "-"}, "", "-"},
      {{"--user", kUser, "/x"}, "", "/x"},  // never a Windows-style option
      {{"--user", kUser, "--", "F", "--"}, "upload recibe una sola carpeta", ""},
      {{"--user", kUser, "F", "--", "-x"}, "upload recibe una sola carpeta", ""},
      {{"--", "--user", kUser, "F"}, "upload recibe una sola carpeta", ""},
      {{"--user", kUser, "F", "-"}, "upload recibe una sola carpeta", ""},
      {{"--user", kUser, "-5"}, "opción desconocida: '-5'", ""},
      {{"--user", kUser, "---x"}, "opción desconocida: '---x'", ""},
      {{"--user", kUser, "-abc", "F"}, "opción desconocida: '-abc'", ""},
      {{"--user", kUser, "--=x", "F"}, "opción desconocida: '--=x'", ""},
      {{"--user", kUser, "--Server", url, "F"}, "opción desconocida: '--Server'", ""},
      {{"--user", kUser, "--serv", url, "F"}, "opción desconocida: '--serv'", ""},
      {{"--user", kUser, "--dry-run=1", "F"}, "opción desconocida: '--dry-run=1'", ""},
      {{"--user", kUser, "--dry-run=", "F"}, "opción desconocida: '--dry-run='", ""},
      {{"--user", kUser, "--partial=true", "F"}, "opción desconocida: '--partial=true'", ""},
      {{"--user", kUser, "--help"}, "opción desconocida: '--help'", ""},
      {{"--user", kUser, "-h"}, "opción desconocida: '-h'", ""},
      {{"--version"}, "opción desconocida: '--version'", ""},
      {{"--server"}, "--server necesita un valor", ""},
      {{"--user", kUser, "--user"}, "--user necesita un valor", ""},
      {{"--user", kUser, "--limit"}, "--limit necesita un valor", ""},
      // The first fault from the left.
      {{"--pass", "--user"}, "opción desconocida: '--pass'", ""},
      {{"--pass", "F", "--user"}, "opción desconocida: '--pass'", ""},
      {{"--pass", "--dry-run", "--user", kUser, "F"}, "opción desconocida: '--pass'", ""},
      {{"F1", "F2", "--server", "nada"}, "upload recibe una sola carpeta", ""},
      {{"--server", "nada", "F1", "F2", "--pass"}, needsScheme + "nada)", ""},
      {{"--limit", "nada", "--server", "nada"}, "límite desconocido: 'nada" + unknownLimit, ""},
      {{"--server", "nada", "--limit", "nada"}, needsScheme + "nada)", ""},
      {{"--user", kUser, "--limit", "connect=1s", "--limit", "connect=0s", "F"},
       "--limit connect necesita una duración, como en connect=30s o connect=500ms",
       ""},
      {{"--user", kUser, "--limit=", "F"}, "límite desconocido: '" + unknownLimit, ""},
      {{"--user", kUser, "--limit=idle=0s", "F"},
       "--limit idle necesita una duración, como en idle=30s o idle=500ms",
       ""},
      {{"--user", kUser, "--limit", "connect=9999999999s", "F"},
       "--limit connect necesita una duración, como en connect=30s o connect=500ms",
       ""},
      {{"--user", kUser, "--limit", "slow-floor=1234567890", "F"},
       "--limit slow-floor necesita bytes por segundo, como en slow-floor=1024",
       ""},
      {{"--user", kUser, "--limit", "retry-1=0s", "--limit=retry-2=0ms", "F8"}, "", "F8"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"upload"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args, "");
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "") << what;
    if (c.says.empty()) {
      EXPECT_EQ(r.status, 5) << what << ": " << r.err;
      EXPECT_THAT(r.err, HasSubstr("la carpeta «" + c.folder + "»")) << what;
      EXPECT_THAT(r.err, ::testing::Not(HasSubstr("uso:"))) << what;
    } else {
      EXPECT_EQ(r.status, 2) << what;
      EXPECT_EQ(r.err.substr(0, r.err.find("uso:")), "dorvel-cli: " + c.says + "\n") << what;
    }
  }
}

// A plain http --server elsewhere is refused before the password is asked
// for; one of this machine is taken.
TEST_F(CliUpload, PlainHttpServerElsewhereIsAUsageError) {
  for (const char* server : {"http://dorvel.mx", "http://192.168.1.20:8089"}) {
    const Result r = Run({"upload", "--server", server, "--user", kUser, "D"}, "");
    EXPECT_EQ(r.status, 2) << server;
    EXPECT_EQ(r.out, "") << server;
    EXPECT_THAT(r.err, HasSubstr("(" + std::string(server) + ") no usa https://")) << server;
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("Password for"))) << server;
  }
}

TEST_F(CliUpload, UploadsAndPrintsOneObjectPerRowThenTheSummary) {
  StartServer();
  AddFile("b/dos.xml", Cfdi33(kA, kB, 3000), 2000);  // both accounts, 4 KB each
  AddFile("a.xml", Cfdi33("XEXX010101000", kB));     // one account, under 1 KB
  AddFile("c.xml", R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" Version="4.0"/>)");
  // Only the first line of standard input is the password; CR LF is fine.
  const Result r = Run(UploadArgs(), std::string(kPass) + "\r\nnot the password\n");
  // A file that is no CFDI is told in its row; no upload failed.
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 4u) << r.out;

  const std::string root = novu::testing::Utf8Of(dir_ / "cfdi") + kSeparator;
  EXPECT_EQ(r.lines[0]["path"], root + "a.xml");
  EXPECT_EQ(r.lines[0], json::parse(R"({"path":)" + json(root + "a.xml").dump() +
                                    R"(,"size":0,"pdf":false,"uploaded":true,"seconds":)" +
                                    r.lines[0]["seconds"].dump() +
                                    R"(,"error":"","outcome":"uploaded","note":null,)"
                                    R"("version":"3.3","emisor":"XEXX010101000","receptor":")" +
                                    kB + R"(","uuid":"","accounts":[")" + kB + R"("]})"));
  EXPECT_EQ(r.lines[1]["path"], root + "b" + kSeparator + "dos.xml");
  EXPECT_EQ(r.lines[1]["size"], 2);
  EXPECT_EQ(r.lines[1]["pdf"], true);
  EXPECT_EQ(r.lines[1]["uploaded"], true);
  EXPECT_GT(r.lines[1]["seconds"].get<double>(), 0);
  EXPECT_EQ(r.lines[2]["path"], root + "c.xml");
  EXPECT_EQ(r.lines[2]["uploaded"], false);
  EXPECT_EQ(r.lines[2]["seconds"], 0);
  EXPECT_EQ(r.lines[2]["error"], "Archivo XML no es un CFDI Valido 3.2 o 3.3 ");
  EXPECT_EQ(r.lines[2]["version"], "");
  EXPECT_EQ(r.lines[2]["accounts"], json::array());
  EXPECT_EQ(r.lines[1]["accounts"], json::array({kA, kB}));

  const json& s = r.lines[3];
  EXPECT_EQ(s["summary"], true);
  EXPECT_EQ(s["uploads"], 3);
  EXPECT_TRUE(s["uploads"].is_number_integer()) << "whole counts print without a fraction";
  EXPECT_EQ(s["kb"], 8);
  EXPECT_GT(s["seconds"].get<double>(), 0);
  EXPECT_TRUE(fs::exists(server_->Store() / kA / "dos.xml"));
  EXPECT_TRUE(fs::exists(server_->Store() / kB / "dos.pdf"));
  // stderr is no terminal here: no progress line.
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
}

// Notepad saves a UTF-8 file with a byte-order mark in front of the text;
// piped from such a file the password still logs in.
TEST_F(CliUpload, PasswordFromAFileWithAByteOrderMark) {
  StartServer();
  AddFile("x.xml", Cfdi33(kA, "XAXX010101000"));
  const Result r = Run(UploadArgs(), "\xEF\xBB\xBF" + std::string(kPass) + "\r\n");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 2u) << r.out;
  EXPECT_EQ(r.lines[0]["uploaded"], true);
}

// A client's tree as a synced office folder holds it, whose files' paths
// pass 300 characters: the old MAX_PATH limit of 260 no longer stops the
// scan, the loading of the file and its twin, or the upload.
TEST_F(CliUpload, TreePastThreeHundredCharactersScansInspectsAndUploads) {
  StartServer();
  const std::string name = kA + "_5F0C7D3E-1A2B-4C3D-9E8F-0123456789AB";
  std::string folder = novu::testing::Utf8Of(dir_ / "cfdi");
  for (const char* step :
       {"OneDrive - Despacho Contable del Norte", "Clientes", "RAZÓN SOCIAL DEL CLIENTE SA DE CV",
        "2024", "Recibidas", "Marzo", "Facturas de proveedores nacionales con complemento de pago",
        "Comercializadora de Servicios Integrales del Bajío SA de CV",
        "Complementos de pago recibidos en el primer trimestre del ejercicio"})
    folder += kSeparator + std::string(step);
  const std::string xml = folder + kSeparator + name + ".xml";
  ASSERT_GT(xml.size(), 300u);
  fs::create_directories(novu::testing::U8Path(folder));
  std::ofstream(novu::testing::U8Path(xml), std::ios::binary) << Cfdi33(kB, kA, 2000);
  std::ofstream(novu::testing::U8Path(folder + kSeparator + name + ".pdf"), std::ios::binary)
      << std::string(1500, '%');

  const Result scan = Run({"scan", novu::testing::Utf8Of(dir_ / "cfdi")});
  ASSERT_EQ(scan.status, 0) << scan.err;
  ASSERT_EQ(scan.lines.size(), 1u) << scan.out;
  EXPECT_EQ(scan.lines[0]["path"], xml);
  EXPECT_EQ(scan.lines[0]["size"], 1);

  const Result inspect = Run({"inspect", xml});
  ASSERT_EQ(inspect.status, 0) << inspect.err << inspect.out;
  ASSERT_EQ(inspect.lines.size(), 1u);
  EXPECT_EQ(inspect.lines[0]["pdf"], true);
  EXPECT_EQ(inspect.lines[0]["receptor"], kA);
  EXPECT_EQ(inspect.lines[0]["error"], nullptr);

  const Result up = Run(UploadArgs());
  ASSERT_EQ(up.status, 0) << up.err;
  ASSERT_EQ(up.lines.size(), 2u) << up.out;
  EXPECT_EQ(up.lines[0]["path"], xml);
  EXPECT_EQ(up.lines[0]["pdf"], true);
  EXPECT_EQ(up.lines[0]["uploaded"], true);
  EXPECT_EQ(ReadAll(novu::testing::Utf8Of(server_->Store() / kA / (name + ".pdf"))),
            std::string(1500, '%'));
  EXPECT_TRUE(fs::exists(server_->Store() / kA / (name + ".xml")));
}

TEST_F(CliUpload, CleanRunExitsZero) {
  StartServer();
  AddFile("x.xml", Cfdi33(kA, "XAXX010101000"), 10);
  const Result r = Run(UploadArgs());
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0]["uploaded"], true);
  EXPECT_EQ(r.lines[1]["uploads"], 1);
}

TEST_F(CliUpload, FailedLoginExitsOneAndLogs) {
  StartServer();
  AddFile("x.xml", Cfdi33(kA, kA));
  for (bool dryRun : {false, true}) {
    const Result r = Run(UploadArgs(dryRun), "wrong\n");
    EXPECT_EQ(r.status, 1) << dryRun;
    EXPECT_EQ(r.out, "") << dryRun;
    EXPECT_THAT(r.err, HasSubstr("Error en Dorvel APIv4:")) << dryRun;
  }
  // Both tries went to the window's error log.
  const std::string log = LogText();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_THAT(log, HasSubstr(": ERROR  Error en Dorvel APIv4:"));
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/cfdi", 0), 0);
}

// What stops an upload before any file reads in plain words on stderr's
// first line, with the exact text (the error log's) on the next.
TEST_F(CliUpload, WhatStopsTheRunIsToldPlainlyWithTheExactTextAfter) {
  StartServer();
  AddFile("x.xml", Cfdi33(kA, kA));
  const std::string missing = novu::testing::Utf8Of(dir_ / "no-existe");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* password;
    int status;
    std::string plain;
    std::string detail;
    const char* absent;
  };
  const std::string closed = "http://127.0.0.1:" + std::to_string(novu::testing::ClosedPort());
  const Case cases[] = {
      {"wrong password", UploadArgs(), "wrong\n", 1,
       "dorvel-cli: Dorvel no aceptó el inicio de sesión: correo o contraseña incorrectos. Revise "
       "el correo y la contraseña.\n",
       "dorvel-cli: detalle: Error en Dorvel APIv4:", "\"error\":"},
      {"service out of reach",
       {"upload", "--server", closed, "--user", kUser, novu::testing::Utf8Of(dir_ / "cfdi")},
       "x\n",
       1,
       "dorvel-cli: No se pudo conectar con Dorvel (127.0.0.1); revise su conexión a internet o su "
       "proxy\n",
       "dorvel-cli: detalle: send request:",
       "Couldn't connect"},
      {"folder not found",
       {"upload", "--server", server_->Url(), "--user", kUser, missing},
       "x\n",
       5,
       "dorvel-cli: No se encontró la carpeta «" + missing + "»; revise que exista o elija otra\n",
       "dorvel-cli: detalle: stat ",
       "--partial"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Run(c.args, c.password);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string first = r.err.substr(0, r.err.find('\n') + 1);
    EXPECT_EQ(first, c.plain) << r.err;
    EXPECT_THAT(r.err.substr(first.size()), ::testing::StartsWith(c.detail)) << r.err;
    // A raw reply or the advice for a part found is only in the detail.
    const std::string afterDetail = r.err.substr(r.err.find('\n', first.size()) + 1);
    EXPECT_THAT(first + afterDetail, ::testing::Not(HasSubstr(c.absent))) << r.err;
  }
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/cfdi", 0), 0);
}

TEST_F(CliUpload, EmptyPasswordStopsBeforeTheLogin) {
  StartServer();
  AddFile("x.xml", Cfdi33(kA, kA));
  for (bool dryRun : {false, true}) {
    const Result r = Run(UploadArgs(dryRun), "\n");
    EXPECT_EQ(r.status, 1) << dryRun;
    EXPECT_EQ(r.out, "") << dryRun;
    EXPECT_EQ(r.err, "dorvel-cli: Error: Obligatorio indicar Usuario y Contraseña\n") << dryRun;
  }
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/login", 0), 0);
}

// The rows are an upload's only report: output that cannot be written ends
// the command with its reason and status 4, not with a silent success.
TEST_F(CliUpload, OutputThatCannotBeWrittenIsAFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: Windows has no full device to write to";
#endif
  StartServer();
  AddFile("x.xml", Cfdi33(kA, "XAXX010101000"));
  for (bool dryRun : {false, true}) {
    const Result r = Wait(*Start(UploadArgs(dryRun), std::string(kPass) + "\n", "/dev/full"));
    EXPECT_EQ(r.status, 4) << dryRun << ": " << r.err;
    EXPECT_THAT(r.err,
                HasSubstr("dorvel-cli: no se pudo escribir la salida: No space left on device\n"))
        << dryRun;
  }
}

// A reader that stopped reading (`| head`) ends the upload quietly; its
// status is still the run's: 3 exactly when a row failed, as the summary
// counts them.
TEST_F(CliUpload, AClosedPipeEndsQuietlyWithTheRunsStatus) {
  StartServer({"--fail-rfc", kB});
  AddFile("a.xml", Cfdi33(kA, "XAXX010101000"));
  AddFile("b.xml", Cfdi33(kA, "XAXX010101000", 700));
  for (const bool failing : {false, true}) {
    if (failing) AddFile("c.xml", Cfdi33(kB, "XAXX010101000"));
    const Result r = Wait(*Start(UploadArgs(), std::string(kPass) + "\n", kClosedPipe));
    EXPECT_EQ(r.status, failing ? 3 : 0) << failing << ": " << r.err;
    EXPECT_EQ(r.err.find("no se pudo escribir"), std::string::npos) << r.err;
  }
  // The rows were uploaded all the same (the second run's a and b are
  // refused as already there).
  EXPECT_TRUE(fs::exists(server_->Store() / kA / "a.xml"));
  EXPECT_TRUE(fs::exists(server_->Store() / kA / "b.xml"));
}

#ifndef _WIN32
// Reads a process's argument list, NUL-separated as the kernel keeps it.
std::string CommandLineOf(long pid) { return ReadAll("/proc/" + std::to_string(pid) + "/cmdline"); }
#endif

// The password reaches the service and nothing else: not the process's
// arguments, not stdout or stderr, not the error log, after a failed login
// and after a run with refused and failed uploads.
TEST_F(CliUpload, PasswordAppearsNowhere) {
  const fs::path release = dir_ / "release";
  StartServer({"--refuse-rfc", kB, "--hold-file", DevServer::PathArg(release)});
  AddFile("aceptado.xml", Cfdi33(kA, "XAXX010101000"));
  AddFile("rechazado.xml", Cfdi33(kB, "XAXX010101000"));

  const auto cli = Start(UploadArgs(), std::string(kPass) + "\n");
  ASSERT_TRUE(cli->Started());
  ASSERT_TRUE(server_->WaitForLines("held POST /api/dorvel/v4/cfdi", 2));
#ifndef _WIN32
  const std::string cmdline = CommandLineOf(cli->Id());
  ASSERT_THAT(cmdline, HasSubstr(kUser)) << "the arguments were read";
  EXPECT_EQ(cmdline.find(kPass), std::string::npos);
#endif
  std::ofstream(release) << "go";
  const Result run = Wait(*cli);
  ASSERT_EQ(run.status, 3) << run.err;
  ASSERT_EQ(run.lines.size(), 3u) << run.out;
  EXPECT_EQ(run.lines[1]["error"], "ERROR API No se pudo subir a cuenta " + kB +
                                       " - CFDI rechazado (simulado) por la cuenta " + kB);

  const std::string wrong = "otra-clave-equivocada";
  const Result failed = Run(UploadArgs(), wrong + "\n");
  ASSERT_EQ(failed.status, 1) << failed.err;

  const std::string log = LogText();
  ASSERT_THAT(log, HasSubstr("CFDI rechazado (simulado)"));
  ASSERT_THAT(log, HasSubstr("Error en Dorvel APIv4:"));
  for (const std::string& secret : {std::string(kPass), wrong}) {
    for (const std::string* text : {&run.out, &run.err, &failed.out, &failed.err, &log}) {
      EXPECT_EQ(text->find(secret), std::string::npos) << secret << " in: " << *text;
    }
  }
}

TEST_F(CliUpload, DryRunListsOwnersAndUploadsNothing) {
  StartServer();
  AddFile("1.xml", Cfdi33(kA, kA));  // one account on both sides: listed twice
  AddFile("2.xml", Cfdi33(kB, "XAXX010101000"));
  AddFile("3.xml", "<Retenciones/>");
  const Result r = Run(UploadArgs(true));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 3u) << r.out;
  const std::string root = novu::testing::Utf8Of(dir_ / "cfdi") + kSeparator;
  EXPECT_EQ(r.lines[0], json::parse(R"({"path":)" + json(root + "1.xml").dump() +
                                    R"(,"version":"3.3","emisor":")" + kA + R"(","receptor":")" +
                                    kA + R"(","uuid":"","owners":[")" + kA + R"(",")" + kA +
                                    R"("],"error":null,"note":null})"));
  EXPECT_EQ(r.lines[1]["owners"], json::array({kB}));
  EXPECT_EQ(r.lines[2]["owners"], json::array());
  EXPECT_EQ(r.lines[2]["error"], "expected element type <Comprobante> but have <Retenciones>");
  EXPECT_EQ(r.lines[2]["note"], nullptr) << "not a CFDI is an error, not a note";
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/login", 1), 1);
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/cfdi", 0), 0);
}

// Each row says how it ended, in words a script can count, and the summary
// counts them: a CFDI no account owns is told apart from a failure and from
// a row never handled.
TEST_F(CliUpload, EveryRowTellsItsOutcomeAndTheSummaryCountsThem) {
  StartServer();
  AddFile("1-subido.xml", Cfdi33(kA, "XAXX010101000"), 10);
  AddFile("2-pdf-ilegible.xml", Cfdi33(kA, "XAXX010101000"));
  fs::create_directory(dir_ / "cfdi" / "2-pdf-ilegible.pdf");
  AddFile("3-ajeno.xml", Cfdi33("XEXX010101000", "XAXX010101000"), 10);
  AddFile("4-no-cfdi.xml", "<Retenciones/>");
  const Result r = Run(UploadArgs());
  ASSERT_EQ(r.status, 3) << r.err;
  ASSERT_EQ(r.lines.size(), 5u) << r.out;

  const struct {
    const char* outcome;
    bool uploaded, pdf, hasError, hasNote;
  } want[] = {
      {"uploaded", true, true, false, false},
      {"failed", false, false, true, false},
      {"no_owner", false, false, false, true},
      {"not_cfdi", false, false, true, false},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(r.lines[i].dump());
    EXPECT_EQ(r.lines[i]["outcome"], want[i].outcome);
    EXPECT_EQ(r.lines[i]["uploaded"], want[i].uploaded);
    EXPECT_EQ(r.lines[i]["pdf"], want[i].pdf);
    EXPECT_EQ(!r.lines[i]["error"].get<std::string>().empty(), want[i].hasError);
    EXPECT_EQ(r.lines[i]["note"].is_string(), want[i].hasNote);
  }
  EXPECT_THAT(r.lines[1]["error"].get<std::string>(),
              HasSubstr(novu::testing::Utf8Of(dir_ / "cfdi" / "2-pdf-ilegible.pdf")));
  EXPECT_EQ(r.lines[2]["note"],
            "Sin cuenta: ni el emisor XEXX010101000 ni el receptor XAXX010101000 son cuentas de "
            "este usuario; no se subió");
  EXPECT_FALSE(fs::exists(server_->Store() / kA / "2-pdf-ilegible.xml"));

  const json& s = r.lines[4];
  EXPECT_EQ(s["uploads"], 1);
  EXPECT_EQ(s["rows"], 4);
  EXPECT_EQ(s["uploaded"], 1);
  EXPECT_EQ(s["failed"], 1);
  EXPECT_EQ(s["no_owner"], 1);
  EXPECT_EQ(s["not_cfdi"], 1);
  EXPECT_EQ(s["not_started"], 0);
  EXPECT_FALSE(s.contains("scan_error"));
}

// The same invoice saved three times goes to each of the two accounts once;
// the copies say which row they repeat, and the summary counts them apart.
TEST_F(CliUpload, CopiesOfOneInvoiceAreUploadedOnceAndCountedAsDuplicates) {
  StartServer();
  const std::string uuid = "C2832671-DA6D-11EF-A83D-00155D012007";
  AddFile("enero/factura.xml", Cfdi40(kA, kB, uuid));
  AddFile("enero/factura (1).xml", Cfdi40(kA, kB, uuid, 900));
  AddFile("respaldo/factura.xml", Cfdi40(kA, kB, uuid, 1000));
  AddFile("sin-timbre.xml", Cfdi40(kB, "XAXX010101000", ""));
  const Result r = Run(UploadArgs());
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 5u) << r.out;
  // Byte order puts the blank before the dot: the copy is the table's first.
  const std::string first = std::string("enero") + kSeparator + "factura (1).xml";
  const struct {
    const char* outcome;
    json accounts;
    json note;
  } want[] = {
      {"uploaded", json::array({kA, kB}), nullptr},
      {"duplicate", json::array(), "Duplicado: el mismo CFDI (UUID " + uuid + ") que " + first},
      {"duplicate", json::array(), "Duplicado: el mismo CFDI (UUID " + uuid + ") que " + first},
      {"uploaded", json::array({kB}), nullptr},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(r.lines[i].dump());
    EXPECT_EQ(r.lines[i]["outcome"], want[i].outcome);
    EXPECT_EQ(r.lines[i]["accounts"], want[i].accounts);
    EXPECT_EQ(r.lines[i]["note"], want[i].note);
    EXPECT_EQ(r.lines[i]["version"], "4.0");
    EXPECT_EQ(r.lines[i]["uuid"], i < 3 ? uuid : "");
    EXPECT_EQ(r.lines[i]["error"], "");
  }
  const json& s = r.lines[4];
  EXPECT_EQ(s["uploads"], 3);
  EXPECT_EQ(s["uploaded"], 2);
  EXPECT_EQ(s["duplicate"], 2);
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/cfdi", 3), 3);
  EXPECT_FALSE(fs::exists(server_->Store() / kA / "factura.xml"));
  EXPECT_FALSE(fs::exists(server_->Store() / kB / "factura.xml"));
}

// The dry run foretells the copies: a later row of the same UUID would go to
// no account an earlier row takes it to, and says which row that is.
TEST_F(CliUpload, DryRunTellsTheCopiesOfOneInvoice) {
  StartServer();
  const std::string uuid = "C2832671-DA6D-11EF-A83D-00155D012007";
  AddFile("enero/factura.xml", Cfdi40(kA, kB, uuid));
  AddFile("enero/factura (1).xml", Cfdi40(kA, kB, uuid, 900));
  AddFile("respaldo/factura.xml", Cfdi40(kA, "XAXX010101000", uuid, 1000));
  AddFile("sin-timbre-1.xml", Cfdi40(kB, "XAXX010101000", ""));
  AddFile("sin-timbre-2.xml", Cfdi40(kB, "XAXX010101000", ""));
  const Result r = Run(UploadArgs(true));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.lines.size(), 5u) << r.out;
  const std::string first = std::string("enero") + kSeparator + "factura (1).xml";
  const json dup = "Duplicado: el mismo CFDI (UUID " + uuid + ") que " + first;
  const struct {
    json owners;
    json note;
  } want[] = {
      {json::array({kA, kB}), nullptr},
      {json::array(), dup},
      {json::array(), dup},
      // Without a stamp nothing ties two files together.
      {json::array({kB}), nullptr},
      {json::array({kB}), nullptr},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(r.lines[i].dump());
    EXPECT_EQ(r.lines[i]["owners"], want[i].owners);
    EXPECT_EQ(r.lines[i]["note"], want[i].note);
    EXPECT_EQ(r.lines[i]["error"], nullptr);
  }
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/cfdi", 0), 0);
}

// A scan that stopped part way leaves a list that looks whole: nothing is
// uploaded unless the user asks for the part, and then the summary says so.
TEST_F(CliUpload, AScanThatStoppedUploadsNothingUnlessThePartIsAskedFor) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: the fixture nests folders past the POSIX path length limit";
#else
  StartServer();
  AddFile("a.xml", Cfdi33(kA, "XAXX010101000"));
  novu::testing::MakeFolderChainTooDeepToOpen(novu::testing::Utf8Of(dir_ / "cfdi"), "b");
  AddFile("c.xml", Cfdi33(kA, "XAXX010101000"));

  Result r = Run(UploadArgs());
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_TRUE(r.lines.empty()) << r.out;
  EXPECT_THAT(r.err, HasSubstr("File name too long"));
  EXPECT_THAT(r.err, HasSubstr("no se subió nada"));
  EXPECT_THAT(r.err, HasSubstr("--partial"));
  EXPECT_EQ(server_->CountRequests("POST /api/dorvel/v4/login", 0), 0);

  // The dry run lists what it found and still ends as a failed scan.
  r = Run(UploadArgs(true));
  EXPECT_EQ(r.status, 5) << r.err;
  ASSERT_EQ(r.lines.size(), 1u) << r.out;
  EXPECT_EQ(r.lines[0]["owners"], json::array({kA}));

  std::vector<std::string> args = UploadArgs();
  args.insert(args.end() - 1, "--partial");
  r = Run(args);
  EXPECT_EQ(r.status, 3) << r.err;
  ASSERT_EQ(r.lines.size(), 2u) << r.out;
  EXPECT_EQ(r.lines[0]["outcome"], "uploaded");
  EXPECT_THAT(r.lines[1]["scan_error"].get<std::string>(), HasSubstr("File name too long"));
  EXPECT_TRUE(fs::exists(server_->Store() / kA / "a.xml"));
  EXPECT_FALSE(fs::exists(server_->Store() / kA / "c.xml"));
#endif
}

#ifndef _WIN32
// True once no SIGINT waits to be delivered to `pid`: its handler has run.
bool InterruptDelivered(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  bool pending = false;
  while (std::getline(in, line)) {
    if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
      pending = pending || (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1))) != 0;
    }
  }
  return !pending;
}
#endif

// Ctrl+C cuts off the uploads in flight, held by the service, within a second
// or so; a second one does the same and no more: the rows and the summary are
// still written.
TEST_F(CliUpload, InterruptCutsOffTheUploadsInFlightAndPrintsEveryRow) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux only: the test interrupts with a signal; a console's Ctrl+C event cannot "
                  "be sent to "
                  "a program without a console of its own";
#else
  for (const int interrupts : {1, 2}) {
    SCOPED_TRACE(std::to_string(interrupts) + " interrupt(s)");
    const fs::path release = dir_ / ("release-" + std::to_string(interrupts));
    StartServer({"--hold-file", DevServer::PathArg(release)});
    fs::remove_all(dir_ / "cfdi");
    for (int i = 10; i < 23; ++i) AddFile(std::to_string(i) + ".xml", Cfdi33(kA, "XAXX010101000"));
    const auto cli = Start(UploadArgs(), std::string(kPass) + "\n");
    ASSERT_TRUE(cli->Started());
    const long pid = cli->Id();
    // Ctrl+C once the whole first batch is on the wire, held by the service,
    // which never lets it go while the program runs.
    ASSERT_TRUE(server_->WaitForLines("held POST /api/dorvel/v4/cfdi", 6));
    for (int k = 0; k < interrupts; ++k) {
      ::kill(static_cast<pid_t>(pid), SIGINT);
      while (!InterruptDelivered(pid)) std::this_thread::yield();
    }
    const Result r = Wait(*cli);
    std::ofstream(release) << "go";
    ASSERT_EQ(r.status, 130) << r.err;
    ASSERT_EQ(r.lines.size(), 14u) << r.out;
    for (int i = 0; i < 13; ++i) {
      const json& line = r.lines[static_cast<size_t>(i)];
      EXPECT_EQ(line["uploaded"], false) << i;
      if (i < 6) {
        EXPECT_EQ(line["error"], "Cancelado durante el envío; vuelva a subirlo") << i;
        EXPECT_EQ(line["outcome"], "failed") << i;
      } else {
        EXPECT_EQ(line["error"], "") << i;
        EXPECT_EQ(line["outcome"], "not_started") << i;
        EXPECT_EQ(line["note"], "No iniciado") << i;
      }
    }
    EXPECT_EQ(r.lines[13]["uploads"], 0);
    EXPECT_EQ(r.lines[13]["failed"], 6);
    EXPECT_EQ(r.lines[13]["not_started"], 7);
    EXPECT_THAT(r.err, HasSubstr("cancelado; los envíos en curso se cortaron"));
    server_.reset();
  }
#endif
}

// The faults of an office network, with the bounds lowered through --limit:
// each row's text names the bound, the exit status says how the run ended,
// and the service saw no upload twice that it may have stored.
TEST_F(CliUpload, NetworkFaultsWithTheirBoundsRowTextsAndExitStatus) {
  using novu::testing::Fault;
  const std::vector<std::string> quickRetries = {
      "--limit", "retry-1=1ms", "--limit", "retry-2=1ms", "--limit", "retry-after-max=1ms"};
  struct Case {
    std::string name;
    Fault fault;
    std::vector<std::string> limits;
    std::string rowText;  // held by the text of each of the first `failed` rows
    int failed;           // the rest: not started, the run having stopped
    int status;
    int uploadsSeen;
  } cases[] = {
      {"stall",
       Fault::kStall,
       {"--limit", "idle=200ms"},
       "ningún dato se movió en 200 milisegundos (límite de espera sin datos)",
       6,
       6,
       6},
      {"trickle",
       Fault::kTrickle,
       {"--limit", "slow-window=200ms", "--limit", "slow-floor=1000"},
       "menos de 1000 bytes por segundo durante 200 milisegundos (límite de velocidad mínima)",
       6,
       6,
       6},
      {"502 page",
       Fault::kBadGateway,
       {},
       "Respuesta inesperada (HTTP 502), probablemente de un proxy o un portal de la red, no de "
       "Dorvel: 502 Bad Gateway ",
       8,
       3,
       8},
      {"503 page", Fault::kUnavailable, quickRetries,
       "Respuesta inesperada (HTTP 503), probablemente de un proxy o un portal de la red, no de "
       "Dorvel: Servicio no disponible  (tras 3 intentos)",
       8, 3, 24},
      {"captive portal",
       Fault::kPortal,
       {},
       "no de Dorvel: Bienvenido a la red del hotel\n ",
       8,
       3,
       8},
      {"expired token", Fault::kExpiredToken, {}, "", 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "cfdi");
    for (int i = 10; i < 18; ++i) AddFile(std::to_string(i) + ".xml", Cfdi33(kA, "XAXX010101000"));
    novu::testing::FaultService service(c.fault, kA);
    std::vector<std::string> args{"upload", "--server", service.base(), "--user", kUser};
    args.insert(args.end(), c.limits.begin(), c.limits.end());
    args.push_back(novu::testing::Utf8Of(dir_ / "cfdi"));
    const Result r = Run(args);
    ASSERT_EQ(r.status, c.status) << r.err;
    ASSERT_EQ(r.lines.size(), 9u) << r.out;
    for (int i = 0; i < 8; ++i) {
      const json& line = r.lines[static_cast<size_t>(i)];
      if (i < c.failed) {
        EXPECT_EQ(line["outcome"], "failed") << i;
        EXPECT_THAT(line["error"].get<std::string>(), HasSubstr(c.rowText)) << i;
      } else if (c.failed > 0) {
        EXPECT_EQ(line["outcome"], "not_started") << i;
        EXPECT_EQ(line["note"], "No iniciado") << i;
      } else {
        EXPECT_EQ(line["outcome"], "uploaded") << i;
      }
    }
    const json& summary = r.lines[8];
    if (c.status == 6) {
      EXPECT_THAT(summary["stopped"].get<std::string>(),
                  ::testing::StartsWith("Dorvel no responde; se detuvo la subida: "));
      EXPECT_THAT(r.err, HasSubstr("dorvel-cli: Dorvel no responde; se detuvo la subida: "));
    } else {
      EXPECT_FALSE(summary.contains("stopped"));
    }
    if (c.uploadsSeen >= 0) {
      EXPECT_EQ(service.Uploads(), c.uploadsSeen);
      EXPECT_EQ(service.Logins(), 1);
    } else {
      // Logged in once more, and the refused uploads sent again.
      EXPECT_EQ(service.Logins(), 2);
      EXPECT_EQ(service.UploadsWith("t2"), 8);
    }
  }
}

TEST_F(CliUpload, ADeadProxyIsNamedAndTheLoginFails) {
  novu::testing::FaultService service(novu::testing::Fault::kNone, kA);
  AddFile("10.xml", Cfdi33(kA, "XAXX010101000"));
  const std::string proxy = "http://127.0.0.1:" + std::to_string(novu::testing::ClosedPort());
  extraEnv_ = {{"HTTP_PROXY", proxy}};
  const Result r =
      Run({"upload", "--server", service.base(), "--user", kUser, "--limit", "retry-1=1ms",
           "--limit", "retry-2=1ms", novu::testing::Utf8Of(dir_ / "cfdi")});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("no se pudo llegar al proxy " + proxy + ": "));
  EXPECT_EQ(service.Logins(), 0);
}

TEST_F(CliUpload, LimitOptionsAreChecked) {
  for (const char* bad : {"idle", "idle=", "idle=5", "idle=0s", "idle=5m", "nada=1s",
                          "slow-floor=x", "connect=-1s"}) {
    const Result r = Run({"upload", "--user", kUser, "--limit", bad, "dir"});
    EXPECT_EQ(r.status, 2) << bad << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr("limit")) << bad;
  }
}

}  // namespace

#else
TEST(CliUpload, NeedsTheStandInService) { GTEST_SKIP() << "dorvel-dev-server is not built"; }
#endif
