#pragma once
// The window's harness, for the Qt suites and the screenshot driver: a
// private configuration home per test with an error log inside it, the main
// window built in the test's process or watched for in the real program's,
// worked as a user works it, small files on disk and the stand-in service.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/dorvel.h"
#include "common/error.h"
#include "gui/mainwindow.h"
#include "shell/errorlog.h"
#include "support/dev_server.h"
#include "support/temp_folder.h"
#include "support/widgets.h"

namespace novu::testing {

// A fresh XDG_CONFIG_HOME and an error log in it.
class ConfigHome {
 public:
  ConfigHome() {
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    confdir_ = dir_.path() + "/conf/";
    QDir().mkpath(confdir_);
    log_ = std::make_unique<shell::ErrorLog>((confdir_ + "error.log").toStdString());
  }

  QString Path() const { return dir_.path(); }
  QString Confdir() const { return confdir_; }
  shell::ErrorLog* Log() const { return log_.get(); }
  QByteArray LogText() const {
    QFile f(confdir_ + "error.log");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

 private:
  QTemporaryDir dir_;
  QString confdir_;
  std::unique_ptr<shell::ErrorLog> log_;
};

// Writes `bytes` bytes of XML-looking filler to `path`, creating folders.
inline void WriteFile(const QString& path, qsizetype bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
  f.write(QByteArray(bytes, 'x'));
}

// `bytes` as the whole of `path`, creating folders.
inline void WriteBytes(const QString& path, QByteArrayView bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
  f.write(bytes.data(), bytes.size());
}

inline QString TextOf(const QByteArray& b) { return QString::fromUtf8(b); }

// What every window of a test starts from: the home's configuration folder
// and log, and a file opened with its program doing nothing.
inline gui::WindowSetup SetupFor(const ConfigHome& home) {
  gui::WindowSetup setup;
  setup.confdir = {home.Confdir().toStdString()};
  setup.log = home.Log();
  setup.open = [](const std::string&) { return Error(); };
  return setup;
}

// The main window built in the test's process, worked through its widgets
// as a user works it. Suites derive their own for what only they need.
class TestWindow {
 public:
  // Builds the window from `setup`, its service at `server` (none that
  // answers when not given), and shows it.
  void Show(gui::WindowSetup setup, const std::string& server = {}) {
    w.reset();
    client = std::make_unique<api::Client>(server);
    setup.client = client.get();
    w = std::make_unique<gui::MainWindow>(std::move(setup));
    w->show();
  }

  template <class T>
  T* Find(const char* name) const {
    return testing::Find<T>(w.get(), name);
  }
  QString Text(const char* label) const { return Find<QLabel>(label)->text(); }
  QPushButton* Button(const QString& text) const { return testing::Button(w.get(), text); }

  // True once no scan is pending.
  bool WaitScans() const {
    return QTest::qWaitFor([this] { return w->ScansPending() == 0; }, 20000);
  }
  // Types `dir` into the folder field, presses Return and waits for the scan.
  void LoadFolder(const QString& dir) const {
    auto* le = Find<QLineEdit>("le");
    le->setText(dir);
    QTest::keyClick(le, Qt::Key_Return);
    QVERIFY(WaitScans());
  }
  void Login(const QString& correo, const QString& password) const {
    QTest::keyClicks(Find<QLineEdit>("correo"), correo);
    QTest::keyClicks(Find<QLineEdit>("password"), password);
  }
  // Presses "Subir a Dorvel" and waits for the run to end in an event loop
  // like the application's: qWaitFor naps between its rounds, which would
  // hold up every display operation of the run.
  bool UploadAndWait(int timeoutMs = 120000) const {
    QTest::mouseClick(Find<QPushButton>("pblogin"), Qt::LeftButton);
    return RunEventsUntil([this] { return !w->UploadRunning(); }, timeoutMs);
  }

  std::unique_ptr<api::Client> client;  // outlives the window
  std::unique_ptr<gui::MainWindow> w;
};

// Installed on the application, calls Drive() from the event loop once the
// real program's first main window has shown: the program makes its window
// itself, and the window's first paint comes before the driving.
class MainWindowDriver : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && !window_) {
      if (auto* w = qobject_cast<gui::MainWindow*>(watched)) {
        window_ = w;
        QTimer::singleShot(0, this, [this] { Drive(); });
      }
    }
    return false;
  }

 protected:
  virtual void Drive() = 0;
  gui::MainWindow* window_ = nullptr;
};

#ifdef DORVEL_DEV_SERVER
// The stand-in service on a free loopback port with the demo logins; `dir`
// is made and holds its store and its request log, server.log.
inline testing::DevServer StartDemoServer(const QString& dir, const QStringList& extraArgs = {}) {
  std::vector<std::string> args;
  for (const QString& a : extraArgs) args.push_back(a.toStdString());
  return testing::DevServer(DORVEL_DEV_SERVER, testing::U8Path(dir.toStdString()),
                            testing::DemoAccountsJson(), args);
}
#endif

// Writes `count` invoices named f0000.xml ... into `dir`: a CFDI 3.3 issued by
// the demo account AAA010101AAA with a small PDF twin, except every
// `foreignEvery`-th file (when not 0), which is no CFDI.
inline void WriteInvoices(const QString& dir, int count, int foreignEvery = 0) {
  QDir().mkpath(dir);
  for (int i = 0; i < count; ++i) {
    const QString base = dir + QString("/f%1").arg(i, 5, 10, QChar('0'));
    QFile xml(base + ".xml");
    QVERIFY2(xml.open(QIODevice::WriteOnly), qPrintable(base));
    if (foreignEvery > 0 && i % foreignEvery == foreignEvery - 1) {
      xml.write("<?xml version=\"1.0\"?><Retenciones/>\n");
      continue;
    }
    xml.write(QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
                      "Version=\"3.3\" Folio=\"%1\">"
                      "<cfdi:Emisor Rfc=\"AAA010101AAA\"/><cfdi:Receptor Rfc=\"XAXX010101000\"/>"
                      "</cfdi:Comprobante>\n")
                  .arg(i)
                  .toUtf8());
    QFile pdf(base + ".pdf");
    QVERIFY(pdf.open(QIODevice::WriteOnly));
    pdf.write(QByteArray(600, '%'));
  }
}

// scripts/make-demo-folder.sh DIR
inline bool MakeDemoFolder(const QString& dir) {
  QProcess p;
  p.start("bash", {QStringLiteral(NOVU_SOURCE_DIR "/scripts/make-demo-folder.sh"), dir});
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace novu::testing
