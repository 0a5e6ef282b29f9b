// A whole upload driven through the window's widgets against the stand-in
// service: rows turn green or orange, the status bar fills in, a reset
// clears it all; and a refused login ends in its message box.

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <optional>
#include <set>

#include "api/dorvel.h"
#include "engine/row.h"
#include "engine/upload.h"
#include "files/identify.h"
#include "files/load.h"
#include "gui/filetable.h"
#include "gui/mainwindow.h"
#include "support/raw_server.h"
#include "support/widgets.h"
#include "support/window.h"

using namespace novu::gui;
using novu::testing::AnswerBox;
using novu::testing::BoxSeen;
using novu::testing::ConfigHome;
using novu::testing::WhenModal;

namespace {

const std::vector<std::string> kDemoCuentas{"AAA010101AAA", "BBB020202BBB"};

struct Expected {
  bool cfdi = false;
  std::string err;  // the identification error for a non-CFDI
  std::size_t uploads = 0;
  bool pdf = false;
  std::string version;
  std::string uuid;  // the stamp's, empty without one
};

// What a run must leave in a row, worked out from the file itself.
Expected ExpectedFor(const std::string& path) {
  Expected e;
  auto loaded = novu::files::GetFile(path);
  if (loaded.err) {
    e.err = loaded.err.Text();
    return e;
  }
  if (novu::Error err = loaded.value.ValidateCFDI()) {
    e.err = err.Text();
    return e;
  }
  e.cfdi = true;
  e.version = loaded.value.Version;
  e.uuid = loaded.value.UUID;
  e.uploads =
      novu::files::GetCfdiOwners(loaded.value.Emisor, loaded.value.Receptor, kDemoCuentas).size();
  e.pdf = e.uploads > 0 && loaded.value.Pdf.has_value();
  return e;
}

// The window over `home`, its service at `server` (none that answers when
// not given).
struct Session : novu::testing::TestWindow {
  explicit Session(const ConfigHome& home, const std::string& server = {}) {
    WindowSetup setup = novu::testing::SetupFor(home);
    setup.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    Show(std::move(setup), server);
  }
};

}  // namespace

class UploadTest : public QObject {
  Q_OBJECT
 private slots:
  void demoUploadThenReset();
  void refusedLoginShowsBox();
  void htmlErrorPageShownAsText();
  void cancelStopsAStalledLogin();
  void progressFullWhateverTheOutcome_data();
  void progressFullWhateverTheOutcome();
  void cancelThenANewRunUploads();
  void largeRunEndsOnRowZero();
  void rerunShowsThisRunsOutcome();
  void cancelIsGuardedToldAndCounted();
  void retryFailedRunsOverTheFailedOnly();
  void noRowsSaysWhyBeforeLoggingIn();
  void cancelledBeforeItsFirstFileShowsNothingDone();
};

void UploadTest::demoUploadThenReset() {
  ConfigHome home;
  const auto server = novu::testing::StartDemoServer(home.Path() + "/server");
  QVERIFY(server.Ok());
  const QString demo = home.Path() + "/demo";
  QVERIFY(novu::testing::MakeDemoFolder(demo));

  Session s(home, server.Url());
  s.LoadFolder(demo);
  const novu::engine::FileList rows = s.w->Rows();
  QVERIFY(rows.size() >= 3);

  s.Login("demo@novu.mx", "demo1234");
  QTest::mouseClick(s.Find<QPushButton>("pblogin"), Qt::LeftButton);
  QVERIFY(QTest::qWaitFor([&] { return !s.w->UploadRunning(); }, 120000));
  QVERIFY(!QApplication::activeModalWidget());

  const QAbstractItemModel* model = s.Find<FileTableView>("tableView")->model();
  int green = 0, green40 = 0, orange = 0, noOwner = 0, duplicates = 0;
  std::size_t uploads = 0;
  std::set<std::string> uploadedUuids;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = *rows[r];
    const Expected e = ExpectedFor(row.Path);
    const QColor bg = model->index(int(r), kColPath).data(Qt::BackgroundRole).value<QColor>();
    const QString what = QString::fromStdString(row.Path);
    // The same invoice saved twice: the later row in table order is left out.
    if (e.uploads > 0 && !e.uuid.empty() && !uploadedUuids.insert(e.uuid).second) {
      ++duplicates;
      QVERIFY2(!row.Uploaded() && !row.IsPdf() && !row.HasErr(), qPrintable(what));
      QCOMPARE(bg, kAlreadyUploadedBackground);
      QVERIFY2(model->index(int(r), kColErr)
                   .data()
                   .toString()
                   .startsWith("Duplicado: el mismo CFDI (UUID " + QString::fromStdString(e.uuid)),
               qPrintable(what));
      continue;
    }
    QCOMPARE(row.Err(), e.err);
    QVERIFY2(row.Uploaded() == (e.uploads > 0), qPrintable(what));
    QVERIFY2(row.IsPdf() == e.pdf, qPrintable(what));
    if (!e.err.empty()) {
      ++orange;
      QCOMPARE(bg, kErrorBackground);
      QCOMPARE(model->index(int(r), kColProccess).data(Qt::ForegroundRole).value<QColor>(),
               QColor(Qt::white));
    } else if (e.uploads > 0) {
      ++green;
      if (e.version == "4.0") ++green40;
      QCOMPARE(row.Identified().Version, e.version);
      QCOMPARE(bg, kUploadedBackground);
      QCOMPARE(model->index(int(r), kColUploaded).data().toString(), QString(QChar(0x2714)));
      QVERIFY(row.Proccess() > 0);
    } else {
      // A CFDI that no demo account owns: explained, in the neutral colour.
      ++noOwner;
      QCOMPARE(bg, kNoOwnerBackground);
      QVERIFY2(
          model->index(int(r), kColErr).data().toString().startsWith("Sin cuenta: ni el emisor"),
          qPrintable(what));
    }
    uploads += e.uploads;
  }
  QCOMPARE(orange, 1);  // the demo folder's one non-CFDI
  QVERIFY(green >= 2);
  QVERIFY(green40 >= 1);  // today's invoices go up like the older ones
  QVERIFY(noOwner >= 1);
  QVERIFY(duplicates >= 1);

  // The last writer of these texts may hold an earlier count than the final one.
  const auto processed =
      QRegularExpression(R"(^(\d+) XML Procesados de (\d+) Totales$)").match(s.Text("sbistatus"));
  QVERIFY2(processed.hasMatch(), qPrintable(s.Text("sbistatus")));
  QVERIFY(processed.captured(1).toULongLong() >= 1 &&
          processed.captured(1).toULongLong() <= uploads);
  QCOMPARE(processed.captured(2).toULongLong(), qulonglong(rows.size()));
  const QString totals = s.Text("sbitotaltamano");
  QVERIFY2(QRegularExpression(R"(^\d+ CFDI's / +\d+\.\d\d MB Subidos    -   +\d+\.\d\d Kb/Seg $)")
               .match(totals)
               .hasMatch(),
           qPrintable(totals));
  QVERIFY2(QRegularExpression(R"(^ *\d+\.\d\d Segundos$)").match(s.Text("sbitiempo")).hasMatch(),
           qPrintable(s.Text("sbitiempo")));
  QCOMPARE(s.Find<QProgressBar>("progressbar")->maximum(), int(rows.size()));
  QCOMPARE(s.Find<FileTableView>("tableView")->currentIndex().row(), 0);
  QVERIFY2(!home.LogText().contains("ERROR"), home.LogText().constData());

  // Reset: the same files as fresh rows, the counters back to their start.
  QTest::mouseClick(s.Button("Reiniciar"), Qt::LeftButton);
  QVERIFY(QTest::qWaitFor([&] { return s.w->ScansPending() == 0; }, 20000));
  QCOMPARE(s.w->Rows().size(), rows.size());
  for (const auto& row : s.w->Rows()) {
    QVERIFY(!row->Uploaded() && !row->IsPdf() && !row->HasErr() && row->Proccess() == 0.0);
  }
  QCOMPARE(model->index(0, kColPath).data(Qt::BackgroundRole), QVariant());
  QCOMPARE(s.Find<QProgressBar>("progressbar")->value(), 0);
  QCOMPARE(s.Text("sbitotal"), QString("Total de XML: 0"));
  QCOMPARE(s.Text("sbitotaltamano"), QString("0 CFDI's / 0.00 MB Subidos"));
  QCOMPARE(s.Text("sbistatus"), QString());
  QCOMPARE(s.Text("sbitiempo"), QString());
  QVERIFY(!s.w->CancelRequested());
}

void UploadTest::refusedLoginShowsBox() {
  ConfigHome home;
  const auto server = novu::testing::StartDemoServer(home.Path() + "/server");
  QVERIFY(server.Ok());

  novu::testing::WriteInvoices(home.Path() + "/f", 1);
  Session s(home, server.Url());
  s.LoadFolder(home.Path() + "/f");
  s.Login("demo@novu.mx", "otra-clave");
  std::optional<BoxSeen> box;
  QByteArray logWhileShown;
  const auto watch = WhenModal([&](QWidget* modal) {
    logWhileShown = home.LogText();
    box = AnswerBox(modal);
  });
  // The login runs off the window thread; its box comes back to it.
  QVERIFY(s.UploadAndWait());
  QVERIFY(watch.Handled());
  QVERIFY(box);
  // In the window's name and the user's words: the service's own message
  // taken out of its reply, which stays whole behind the details button.
  QCOMPARE(box->title, QString("NOVU Dórvel - Subida Masiva de CFDI"));
  QCOMPARE(box->text, QString("Dorvel no aceptó el inicio de sesión: correo o contraseña "
                              "incorrectos. Revise el correo y la contraseña."));
  QVERIFY2(!box->text.contains('{'), qPrintable(box->text));
  const QString text = box->detail;
  QVERIFY(text.startsWith("Error en Dorvel APIv4:"));
  // The log line follows the closing of the box.
  QVERIFY(logWhileShown.isEmpty());
  const QString log = novu::testing::TextOf(home.LogText());
  // "ERROR ", a blank, then the text.
  QVERIFY2(log.endsWith(": ERROR  " + text + (text.endsWith('\n') ? "" : "\n")), qPrintable(log));
  QCOMPARE(log.count("\n"), 1 + text.count('\n'));
  QVERIFY(!s.w->UploadRunning());
}

void UploadTest::htmlErrorPageShownAsText() {
  ConfigHome home;
  // A proxy or gateway in front of the service answers with an HTML page.
  const std::string page =
      "<html><head><title>502</title></head><body><h1>502 Bad Gateway</h1></body></html>";
  novu::testing::RawServer gateway(
      [&](const novu::testing::RawRequest&, novu::testing::RawConn& c) {
        c.Reply(502, page, "Content-Type: text/html\r\n");
      });

  novu::testing::WriteInvoices(home.Path() + "/f", 1);
  Session s(home, gateway.base());
  s.LoadFolder(home.Path() + "/f");
  s.Login("demo@novu.mx", "demo1234");
  std::optional<BoxSeen> box;
  const auto watch = WhenModal([&](QWidget* modal) { box = AnswerBox(modal); });
  QVERIFY(s.UploadAndWait());
  QVERIFY(watch.Handled());
  QVERIFY(box);
  QCOMPARE(box->format, Qt::PlainText);
  // Told as a page from the network, by its title, not quoted as markup;
  // in plain words first.
  QCOMPARE(box->text,
           QString("Respondió algo de su red en lugar de Dorvel (127.0.0.1) (un proxy o "
                   "un portal de acceso, probablemente); revise su conexión o consulte a "
                   "quien administra su red"));
  QCOMPARE(box->detail, QString::fromStdString(
                            "Error en Dorvel APIv4:Respuesta inesperada (HTTP 502), probablemente "
                            "de un proxy o un portal de la red, no de Dorvel: 502 "));
  QCOMPARE(box->shown, box->text);
}

// The login waits on the network off the window thread: the window goes on,
// says what it waits for, and "Cancelar" ends the wait.
void UploadTest::cancelStopsAStalledLogin() {
  ConfigHome home;
  std::atomic<bool> arrived{false};
  novu::testing::RawServer stalled(
      [&](const novu::testing::RawRequest&, novu::testing::RawConn& c) {
        arrived = true;
        c.WaitForClose();
      });

  const QString demo = home.Path() + "/demo";
  QVERIFY(novu::testing::MakeDemoFolder(demo));

  Session s(home, stalled.base());
  s.LoadFolder(demo);
  s.Login("demo@novu.mx", "demo1234");
  QTest::mouseClick(s.Find<QPushButton>("pblogin"), Qt::LeftButton);
  QCOMPARE(s.Text("labp"), QString("Iniciando sesión…"));
  QVERIFY(novu::testing::RunEventsUntil([&] { return arrived.load(); }, 20000));
  QVERIFY(s.w->UploadRunning());
  // The window thread is free: the button is pressed like any other.
  QTest::mouseClick(s.Button("Cancelar"), Qt::LeftButton);
  QVERIFY(novu::testing::RunEventsUntil([&] { return !s.w->UploadRunning(); }, 20000));
  QCOMPARE(s.Text("labp"), QString());
  QVERIFY2(s.Text("lbstatus").startsWith("Status: Cancelado · 0 subidos · "),
           qPrintable(s.Text("lbstatus")));
  for (const auto& row : s.w->Rows())
    QCOMPARE(row->Outcome(), novu::engine::RowOutcome::kNotStarted);
  QVERIFY(s.Find<QPushButton>("pblogin")->isEnabled());
  QVERIFY2(!QApplication::activeModalWidget(), "a cancelled login shows no box");
  QCOMPARE(stalled.requests().size(), std::size_t{1});
  QVERIFY(stalled.requests()[0].target == "/api/dorvel/v4/login");
  const QString log = novu::testing::TextOf(home.LogText());
  QVERIFY2(log.contains("cancelado por el usuario"), qPrintable(log));
}

void UploadTest::progressFullWhateverTheOutcome_data() {
  QTest::addColumn<int>("files");
  QTest::addColumn<int>("foreignEvery");  // every n-th file is no CFDI
  QTest::addColumn<QStringList>("serverArgs");
  QTest::addColumn<int>("green");
  QTest::addColumn<int>("orange");
  QTest::addColumn<QString>("summary");  // the status at the run's end
  QTest::newRow("all uploaded") << 2 << 0 << QStringList() << 2 << 0 << "Status: 2 subidos";
  QTest::newRow("every upload refused") << 7 << 0 << QStringList{"--fail-rfc", "AAA010101AAA"} << 0
                                        << 7 << "Status: 0 subidos · 7 con error";
  QTest::newRow("no CFDI at all") << 4 << 1 << QStringList() << 0 << 4
                                  << "Status: 0 subidos · 4 no son CFDI";
  QTest::newRow("mixed") << 13 << 3 << QStringList() << 9 << 4
                         << "Status: 9 subidos · 4 no son CFDI";
}

void UploadTest::progressFullWhateverTheOutcome() {
  QFETCH(int, files);
  QFETCH(int, foreignEvery);
  QFETCH(QStringList, serverArgs);
  QFETCH(int, green);
  QFETCH(int, orange);
  QFETCH(QString, summary);
  ConfigHome home;
  const auto server = novu::testing::StartDemoServer(home.Path() + "/server", serverArgs);
  QVERIFY(server.Ok());
  novu::testing::WriteInvoices(home.Path() + "/f", files, foreignEvery);

  Session s(home, server.Url());
  s.LoadFolder(home.Path() + "/f");
  QCOMPARE(int(s.w->Rows().size()), files);
  s.Login("demo@novu.mx", "demo1234");
  QVERIFY(s.UploadAndWait());

  int greens = 0, oranges = 0;
  const QAbstractItemModel* model = s.Find<FileTableView>("tableView")->model();
  for (int r = 0; r < files; ++r) {
    const QColor bg = model->index(r, kColPath).data(Qt::BackgroundRole).value<QColor>();
    greens += bg == kUploadedBackground;
    oranges += bg == kErrorBackground;
  }
  QCOMPARE(greens, green);
  QCOMPARE(oranges, orange);
  QProgressBar* pb = s.Find<QProgressBar>("progressbar");
  QCOMPARE(pb->minimum(), 0);
  QCOMPARE(pb->maximum(), files);
  QCOMPARE(pb->value(), files);
  QCOMPARE(pb->text(), QString("100%"));
  // The summary names what each row came to; only failed uploads can be
  // retried.
  QCOMPARE(s.Text("lbstatus"), summary);
  QCOMPARE(s.Button("Reintentar fallidos")->isEnabled(), summary.contains("con error"));
}

void UploadTest::cancelThenANewRunUploads() {
  ConfigHome home;
  const auto server = novu::testing::StartDemoServer(home.Path() + "/server");
  QVERIFY(server.Ok());
  novu::testing::WriteInvoices(home.Path() + "/f", 8);

  Session s(home, server.Url());
  s.LoadFolder(home.Path() + "/f");
  s.Login("demo@novu.mx", "demo1234");
  // "Cancelar" with no run going only sets the flag...
  QTest::mouseClick(s.Button("Cancelar"), Qt::LeftButton);
  QVERIFY(s.w->CancelRequested());
  // ...which the next run, once logged in, no longer obeys: it was meant for
  // a run that is over.
  QVERIFY(s.UploadAndWait());
  QVERIFY(!s.w->CancelRequested());
  for (const auto& row : s.w->Rows()) QVERIFY2(row->Uploaded(), row->Path.c_str());
  QCOMPARE(s.Find<QProgressBar>("progressbar")->value(), 8);
  QCOMPARE(s.Text("sbistatus"), QString("8 XML Procesados de 8 Totales"));
}

void UploadTest::largeRunEndsOnRowZero() {
  ConfigHome home;
  const auto server = novu::testing::StartDemoServer(home.Path() + "/server");
  QVERIFY(server.Ok());
  const int files = 2000;
  novu::testing::WriteInvoices(home.Path() + "/f", files, 10);

  Session s(home, server.Url());
  s.LoadFolder(home.Path() + "/f");
  QCOMPARE(int(s.w->Rows().size()), files);
  s.Login("demo@novu.mx", "demo1234");
  QVERIFY(s.UploadAndWait(300000));

  // Row 0 current and alone selected, the table scrolled to the top, every
  // row showing its own result.
  FileTableView* tv = s.Find<FileTableView>("tableView");
  QCOMPARE(tv->currentIndex().row(), 0);
  const QModelIndexList selected = tv->selectionModel()->selectedRows();
  QCOMPARE(selected.size(), 1);
  QCOMPARE(selected.front().row(), 0);
  QCOMPARE(tv->verticalScrollBar()->value(), tv->verticalScrollBar()->minimum());
  QCOMPARE(tv->rowAt(0), 0);
  for (int r = 0; r < files; ++r) {
    const QColor want = r % 10 == 9 ? kErrorBackground : kUploadedBackground;
    QCOMPARE(tv->model()->index(r, kColPath).data(Qt::BackgroundRole).value<QColor>(), want);
  }
  QCOMPARE(s.Find<QProgressBar>("progressbar")->value(), files);
  QCOMPARE(s.Text("sbistatus"), QString("1800 XML Procesados de 2000 Totales"));
  QVERIFY2(QRegularExpression(R"(^ *\d+\.\d\d Segundos$)").match(s.Text("sbitiempo")).hasMatch(),
           qPrintable(s.Text("sbitiempo")));
  // What is on screen: the first row at the top, painted green and framed.
  const QImage shown = tv->viewport()->grab().toImage();
  const QRect cell = tv->visualRect(tv->model()->index(0, kColSize));
  QCOMPARE(cell.top(), 0);
  QCOMPARE(shown.pixelColor(cell.center().x(), cell.center().y() - 2).rgb(),
           kUploadedBackground.rgb());
}

namespace {

// The accessible state a screen reader announces for a widget.
bool Disabled(QWidget* w) { return QAccessible::queryAccessibleInterface(w)->state().disabled; }

void WriteText(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
  f.write(bytes);
}

const QByteArray kCfdi =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\">"
    "<cfdi:Emisor Rfc=\"AAA010101AAA\"/><cfdi:Receptor Rfc=\"XAXX010101000\"/>"
    "</cfdi:Comprobante>\n";

}  // namespace

// Each row shows what the last run made of it: a row that failed before and
// is uploaded now is green with no message; one uploaded before and refused
// now has no check mark left.
void UploadTest::rerunShowsThisRunsOutcome() {
  ConfigHome home;
  const auto server = novu::testing::StartDemoServer(home.Path() + "/server");
  QVERIFY(server.Ok());
  const QString dir = home.Path() + "/f";
  novu::testing::WriteInvoices(dir, 2, 2);  // f00001.xml is no CFDI

  Session s(home, server.Url());
  s.LoadFolder(dir);
  s.Login("demo@novu.mx", "demo1234");
  QVERIFY(s.UploadAndWait());
  const QAbstractItemModel* model = s.Find<FileTableView>("tableView")->model();
  const auto background = [&](int r) {
    return model->index(r, kColPath).data(Qt::BackgroundRole).value<QColor>();
  };
  const auto message = [&](int r) { return model->index(r, kColErr).data().toString(); };
  QCOMPARE(background(0), kUploadedBackground);
  QCOMPARE(background(1), kErrorBackground);
  QCOMPARE(message(1),
           QString("Es una constancia de retenciones, no una factura (CFDI); no se sube"));
  QCOMPARE(model->index(1, kColErr).data(kDetailRole).toString(),
           QString("expected element type <Comprobante> but have <Retenciones>"));

  // The file is fixed; the other one is sent again, and the service has it.
  WriteText(dir + "/f00001.xml", kCfdi);
  QVERIFY(s.UploadAndWait());
  QCOMPARE(background(1), kUploadedBackground);
  QCOMPARE(message(1), QString());
  QCOMPARE(model->index(1, kColUploaded).data().toString(), QString(QChar(0x2714)));
  QCOMPARE(background(0), kErrorBackground);
  QCOMPARE(model->index(0, kColUploaded).data().toString(), QString());
  QCOMPARE(message(0), QString("Cuenta AAA010101AAA: Dorvel ya tiene este CFDI en la cuenta; no "
                               "hace falta subirlo de nuevo"));
  QCOMPARE(s.Text("lbstatus"), QString("Status: 1 subidos · 1 con error"));
}

// While a run goes on only "Cancelar" acts on it; a cancel is said at once
// and counted at the end, and the rows never started say so.
void UploadTest::cancelIsGuardedToldAndCounted() {
  ConfigHome home;
  const QString released = home.Path() + "/released";
  const auto server =
      novu::testing::StartDemoServer(home.Path() + "/server", {"--hold-file", released});
  QVERIFY(server.Ok());
  const QString dir = home.Path() + "/f";
  novu::testing::WriteInvoices(dir, 20);

  Session s(home, server.Url());
  s.LoadFolder(dir);
  s.Login("demo@novu.mx", "demo1234");
  QWidget* const guarded[] = {s.Find<QPushButton>("pblogin"), s.Button("Reiniciar"),
                              s.Button("Seleccione Carpeta con CFDIs"), s.Find<QLineEdit>("le"),
                              s.Button("Reintentar fallidos")};
  QPushButton* cancel = s.Button("Cancelar");
  QTest::mouseClick(s.Find<QPushButton>("pblogin"), Qt::LeftButton);
  QVERIFY(s.w->UploadRunning());
  // The first batch's six uploads are held by the service. Waited for with
  // the window's events going: the run's start is shown by the window.
  const auto held = [&] {
    QFile log(home.Path() + "/server/server.log");
    return log.open(QIODevice::ReadOnly) &&
           log.readAll().count("held POST /api/dorvel/v4/cfdi") == 6;
  };
  QVERIFY(novu::testing::RunEventsUntil(held, 60000));
  for (QWidget* w : guarded) QVERIFY2(!w->isEnabled() && Disabled(w), qPrintable(w->objectName()));
  QVERIFY(cancel->isEnabled() && !Disabled(cancel));
  // A second press, by Enter on the button too, starts nothing.
  s.Find<QPushButton>("pblogin")->setFocus();
  QTest::keyClick(s.Find<QPushButton>("pblogin"), Qt::Key_Return);

  // The held uploads are cut off, not waited for: the service still holds
  // them when the run has ended.
  QTest::mouseClick(cancel, Qt::LeftButton);
  QCOMPARE(s.Text("lbstatus"), QString("Status: Cancelado"));
  QVERIFY(novu::testing::RunEventsUntil([&] { return !s.w->UploadRunning(); }, 60000));
  WriteText(released, "ya");

  QCOMPARE(s.Text("lbstatus"),
           QString("Status: Cancelado · 0 subidos · 6 con error · 14 no iniciados"));
  const QAbstractItemModel* model = s.Find<FileTableView>("tableView")->model();
  for (int r = 0; r < 20; ++r) {
    const QString shown = model->index(r, kColErr).data().toString();
    QCOMPARE(shown, r < 6 ? QString("Cancelado durante el envío; vuelva a subirlo")
                          : QString("No iniciado"));
  }
  // The cut-off rows failed, and are what "Reintentar fallidos" runs over.
  for (QWidget* w : guarded) QVERIFY2(w->isEnabled() && !Disabled(w), qPrintable(w->objectName()));
  QCOMPARE(server.CountRequests("POST /api/dorvel/v4/login", 1), 1);

  // "Cancelado" lasts until the next scan.
  s.LoadFolder(dir);
  QCOMPARE(s.Text("lbstatus"), QString("Status: OK"));
}

// "Reintentar fallidos" runs over the last run's failed rows alone, and the
// summary counts that run.
void UploadTest::retryFailedRunsOverTheFailedOnly() {
  ConfigHome home;
  const auto server = novu::testing::StartDemoServer(home.Path() + "/server");
  QVERIFY(server.Ok());
  const QString dir = home.Path() + "/f";
  novu::testing::WriteInvoices(dir, 3);
  // A folder in the PDF's place: the file fails before anything is sent.
  QVERIFY(QFile::remove(dir + "/f00001.pdf"));
  QVERIFY(QDir().mkpath(dir + "/f00001.pdf"));

  Session s(home, server.Url());
  s.LoadFolder(dir);
  s.Login("demo@novu.mx", "demo1234");
  QPushButton* retry = s.Button("Reintentar fallidos");
  QVERIFY(!retry->isEnabled());
  QVERIFY(s.UploadAndWait());
  QCOMPARE(s.Text("lbstatus"), QString("Status: 2 subidos · 1 con error"));
  QVERIFY(retry->isEnabled());
  QCOMPARE(server.CountRequests("POST /api/dorvel/v4/cfdi", 2), 2);

  QVERIFY(QDir(dir + "/f00001.pdf").removeRecursively());
  WriteText(dir + "/f00001.pdf", QByteArray(600, '%'));
  QTest::mouseClick(retry, Qt::LeftButton);
  QVERIFY(novu::testing::RunEventsUntil([&] { return !s.w->UploadRunning(); }, 60000));
  QCOMPARE(server.CountRequests("POST /api/dorvel/v4/cfdi", 3), 3);
  QCOMPARE(s.Text("lbstatus"), QString("Status: 1 subidos"));
  QVERIFY(!retry->isEnabled());
  for (const auto& row : s.w->Rows()) {
    QVERIFY2(row->Outcome() == novu::engine::RowOutcome::kUploaded, row->Path.c_str());
    QVERIFY(row->IsPdf());
  }
  QCOMPARE(s.Find<QProgressBar>("progressbar")->maximum(), 1);
}

// With an empty table "Subir a Dorvel" (Enter on it too) says what to do
// first, and sends nothing.
void UploadTest::noRowsSaysWhyBeforeLoggingIn() {
  ConfigHome home;
  const auto server = novu::testing::StartDemoServer(home.Path() + "/server");
  QVERIFY(server.Ok());
  Session s(home, server.Url());
  s.Login("demo@novu.mx", "demo1234");
  std::optional<BoxSeen> box;
  const auto watch = WhenModal([&](QWidget* modal) { box = AnswerBox(modal); });
  QPushButton* upload = s.Find<QPushButton>("pblogin");
  upload->setFocus();
  QTest::keyClick(upload, Qt::Key_Return);
  QVERIFY(watch.Handled());
  QVERIFY(box);
  QCOMPARE(box->title, QString("NOVU Dórvel - Subida Masiva de CFDI"));
  QCOMPARE(box->text, QString("No hay archivos XML que subir. Elija primero la carpeta con sus "
                              "CFDI con el botón «Seleccione Carpeta con CFDIs»."));
  QCOMPARE(server.CountRequests("POST /api/dorvel/v4/login", 0), 0);
  QVERIFY(upload->isEnabled());
}

// A run cancelled before its first file started shows none done: not the
// full bar an earlier run left, and every row not started.
void UploadTest::cancelledBeforeItsFirstFileShowsNothingDone() {
  ConfigHome home;
  const auto server = novu::testing::StartDemoServer(home.Path() + "/server");
  QVERIFY(server.Ok());
  novu::testing::WriteInvoices(home.Path() + "/f", 2);
  Session s(home, server.Url());
  s.LoadFolder(home.Path() + "/f");
  s.Login("demo@novu.mx", "demo1234");
  QVERIFY(s.UploadAndWait());
  QProgressBar* pb = s.Find<QProgressBar>("progressbar");
  QCOMPARE(pb->value(), 2);
  QCOMPARE(s.Text("sbitotaltamano").left(10), QString("2 CFDI's /"));
  QVERIFY(!s.Text("sbistatus").isEmpty());

  // The press returns while its login is under way; the cancel stops the
  // login, or, if the login came first, the run before its first file (which
  // waits for the window to show the run's start): told the same either way.
  QTest::mouseClick(s.Find<QPushButton>("pblogin"), Qt::LeftButton);
  QTest::mouseClick(s.Button("Cancelar"), Qt::LeftButton);
  QVERIFY(novu::testing::RunEventsUntil([&] { return !s.w->UploadRunning(); }, 60000));
  QCOMPARE(pb->value(), 0);
  QCOMPARE(s.Text("lbstatus"), QString("Status: Cancelado · 0 subidos · 2 no iniciados"));
  // Nor the earlier run's totals in the status bar.
  QCOMPARE(s.Text("sbitotaltamano"), QString("0 CFDI's / 0.00 MB Subidos"));
  QCOMPARE(s.Text("sbistatus"), QString());
  for (const auto& row : s.w->Rows()) {
    QCOMPARE(row->Outcome(), novu::engine::RowOutcome::kNotStarted);
    QVERIFY(!row->Uploaded());
  }
}

QTEST_MAIN(UploadTest)
#include "gui_upload_test.moc"
