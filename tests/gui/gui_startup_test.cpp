// Start-up as a process: the configuration folder it writes, a broken
// settings file, the settings written back at exit, closing the window
// while a scan or an upload is still going, and the box a fatal failure
// shows (or, with no display at all, the text on stderr).
//
// Cases that need the window to close or a box answered run this same
// executable as a child (--startup-child MODE ...): it runs the application's
// real start-up and works the window or the box itself through the widgets.

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "api/dorvel.h"
#include "app/startup.h"
#include "gui/mainwindow.h"
#include "journal/journal.h"
#include "shell/confdir.h"
#include "shell/pictures.h"
#include "support/widgets.h"
#include "support/window.h"

using novu::testing::AnswerBox;
using novu::testing::Button;
using novu::testing::Find;
using novu::testing::WhenModal;
using novu::testing::WithText;
using novu::testing::WriteBytes;
using novu::testing::WriteFile;

namespace {

// ---- child side -----------------------------------------------------------

struct ChildPlan {
  QString mode;    // close | scan-close | upload-close | dialogs | fatal | unsaveable
  QString folder;  // fatal, unsaveable: the file to report the box in
  QString server;
  QString serverLog;  // upload-close: the service's request log
};
ChildPlan plan;

// The configuration folder the child's start-up found, from the same
// environment.
QString ConfDirOfChild() {
  return QString::fromStdString(
      novu::shell::ConfDirFor(novu::shell::kOrganization, novu::shell::kProduct).CONFDIR);
}

bool AnswersBoxes() { return plan.mode == "fatal" || plan.mode == "unsaveable"; }

// Writes what the box shows, and what the error log held while it was up,
// to the plan's report file; then answers the box as a user would.
void ReportAndAnswer(QMessageBox* box) {
  QFile log(ConfDirOfChild() + "error.log");
  const QString logText = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : "";
  QJsonObject report{{"title", box->windowTitle()},
                     {"text", box->text()},
                     {"plain", box->textFormat() == Qt::PlainText},
                     {"critical", box->icon() == QMessageBox::Critical},
                     {"modal", box->isModal()},
                     {"log", logText}};
  QFile out(plan.folder);
  if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(report).toJson()) < 0)
    qFatal("cannot write the report");
  out.close();
  if (!AnswerBox(box)) qFatal("the box has no button to accept it");
}

class ChildDriver : public novu::testing::MainWindowDriver {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && AnswersBoxes()) {
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        QTimer::singleShot(0, box, [box] { ReportAndAnswer(box); });
      }
    }
    return MainWindowDriver::eventFilter(watched, event);
  }

 private:
  void Drive() override {
    if (plan.mode == "close") {
      window_->close();
    } else if (plan.mode == "fatal") {
      qFatal("the start-up should have failed before the window");
    } else if (plan.mode == "unsaveable") {
      // A folder in the settings file's place: saving at exit must fail.
      const QString settings = ConfDirOfChild() + "settings.ini";
      if (!QDir().mkpath(settings + "/dentro")) qFatal("cannot block the settings file");
      window_->close();
    } else if (plan.mode == "scan-close") {
      auto* le = Find<QLineEdit>(window_, "le");
      le->setText(plan.folder);
      QTest::keyClick(le, Qt::Key_Return);
      if (window_->ScansPending() == 0) qFatal("the scan should still be going");
      window_->close();
    } else if (plan.mode == "upload-close") {
      auto* le = Find<QLineEdit>(window_, "le");
      le->setText(plan.folder);
      QTest::keyClick(le, Qt::Key_Return);
      if (!QTest::qWaitFor([this] { return window_->ScansPending() == 0; }, 20000))
        qFatal("scan hung");
      QTest::keyClicks(Find<QLineEdit>(window_, "correo"), "demo@novu.mx");
      QTest::keyClicks(Find<QLineEdit>(window_, "password"), "demo1234");
      Find<QPushButton>(window_, "pblogin")->click();
      if (!window_->UploadRunning()) qFatal("the upload should be going");
      // Close once the first upload has reached the service, which holds it.
      const auto held = [] {
        QFile log(plan.serverLog);
        return log.open(QIODevice::ReadOnly) &&
               log.readAll().contains("held POST /api/dorvel/v4/cfdi");
      };
      if (!QTest::qWaitFor(held, 20000)) qFatal("no upload reached the service");
      // Closing asks first; "Seguir subiendo" keeps the window and the run.
      const auto AnswerClose = [this](QMessageBox::ButtonRole role) {
        bool asked = false;
        const auto watch = WhenModal([&](QWidget* modal) {
          auto* box = qobject_cast<QMessageBox*>(modal);
          asked = box && box->text() == novu::gui::CloseDuringRunQuestion() &&
                  box->windowTitle() == novu::gui::WindowTitle();
          if (!AnswerBox(modal, role)) qFatal("the question has no such button");
        });
        window_->close();
        if (!watch.Handled() || !asked) qFatal("closing during the run asked nothing");
      };
      AnswerClose(QMessageBox::NoRole);
      if (!window_->isVisible() || !window_->UploadRunning()) qFatal("a no closed the window");
      // "Cancelar y cerrar": the window stays until the file being uploaded
      // has finished, and says so.
      AnswerClose(QMessageBox::YesRole);
      if (!window_->isVisible()) qFatal("the window closed before its upload ended");
      if (!Find<QLabel>(window_, "lbstatus")->text().startsWith("Status: Cancelado"))
        qFatal("the status does not say that the run was cancelled");
      // The service lets the held uploads go; the window closes by itself.
      std::ofstream(novu::testing::U8Path(
          (QFileInfo(plan.serverLog).absolutePath() + "/released").toStdString()));
    } else if (plan.mode == "dialogs") {
      // The texts of Qt's own parts of the about box and the folder dialog,
      // one per line on stderr, for the parent to read.
      QStringList seen;
      const auto collect = [&seen](QWidget* modal) {
        for (auto* b : modal->findChildren<QAbstractButton*>()) {
          if (!b->text().isEmpty()) seen << "button: " + b->text();
        }
        for (auto* l : modal->findChildren<QLabel*>()) {
          if (!l->text().isEmpty()) seen << "label: " + l->text();
        }
      };
      const auto aboutWatch = WhenModal([&](QWidget* modal) {
        collect(modal);
        if (!AnswerBox(modal)) qFatal("the about box is no message box with an accept button");
      });
      WithText<QAction>(window_, "Acerca de")->trigger();
      const auto folderWatch = WhenModal([&](QWidget* modal) {
        collect(modal);
        qobject_cast<QDialog*>(modal)->reject();
      });
      Button(window_, "Seleccione Carpeta con CFDIs")->click();
      const auto exportWatch = WhenModal([&](QWidget* modal) {
        collect(modal);
        qobject_cast<QDialog*>(modal)->reject();
      });
      WithText<QAction>(window_, QString::fromUtf8("Exportar resultados…"))->trigger();
      if (!aboutWatch.Handled() || !folderWatch.Handled() || !exportWatch.Handled())
        qFatal("a dialog never showed");
      std::fprintf(stderr, "%s\n", qPrintable(seen.join('\n')));
      window_->close();
    }
  }
};

void ArmChild() { QCoreApplication::instance()->installEventFilter(new ChildDriver); }

// ---- parent side ----------------------------------------------------------

struct Outcome {
  int exitCode = -1;
  bool crashed = false;
  qint64 millis = 0;
  QByteArray stderrText;
};

// How the child finds a screen: the offscreen one, none named at all, or a
// display that nobody serves.
enum class Screen { Offscreen, None, Unreachable };

Outcome RunProcess(const QString& program, const QStringList& args, const QString& configHome,
                   Screen screen = Screen::Offscreen) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", configHome);
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
    env.remove(name);
  if (screen == Screen::Offscreen) env.insert("QT_QPA_PLATFORM", "offscreen");
  if (screen == Screen::Unreachable) env.insert("DISPLAY", ":9753");
  p.setProcessEnvironment(env);
  QElapsedTimer t;
  t.start();
  p.start(program, args);
  Outcome o;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    o.crashed = true;
  }
  o.millis = t.elapsed();
  o.crashed = o.crashed || p.exitStatus() != QProcess::NormalExit;
  o.exitCode = p.exitCode();
  o.stderrText = p.readAllStandardError();
  return o;
}

Outcome RunChild(const QStringList& args, const QString& configHome) {
  return RunProcess(QCoreApplication::applicationFilePath(), QStringList{"--startup-child"} + args,
                    configHome);
}

QString ConfDirIn(const QString& home) { return home + "/Talvenorex/NOVU Dorvel Uploader/"; }

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT
 private slots:
  void firstAndSecondStart();
  void fatalFailureShowsABox_data();
  void fatalFailureShowsABox();
  void noDisplayWritesToStderr_data();
  void noDisplayWritesToStderr();
  void settingsRoundTrip();
  void closeWhileScanning();
  void closeWhileUploading();
  void dialogsInSpanish();
  void translationBesideTheProgram();
};

void StartupTest::firstAndSecondStart() {
  QTemporaryDir tmp;
  const QString home = tmp.path() + "/not/yet/there";
  const QString conf = ConfDirIn(home);

  Outcome o = RunChild({"close"}, home);
  QVERIFY2(!o.crashed && o.exitCode == 0, o.stderrText.constData());
  QCOMPARE(Read(conf + "error.log"), QByteArray());
  QCOMPARE(Read(conf + "settings.ini"), QByteArray());
  for (const char* name : {"upload.png", "folder.png", "logo.png"}) {
    QCOMPARE(Read(conf + name), QByteArray::fromStdString(novu::shell::EmbeddedImage(name)));
  }

  // Second start: a replaced picture stays, a deleted one comes back, the
  // log keeps its lines.
  WriteBytes(conf + "upload.png", "mine");
  QVERIFY(QFile::remove(conf + "folder.png"));
  WriteBytes(conf + "error.log", "error: old line\n");
  o = RunChild({"close"}, home);
  QVERIFY2(!o.crashed && o.exitCode == 0, o.stderrText.constData());
  QCOMPARE(Read(conf + "upload.png"), QByteArray("mine"));
  QCOMPARE(Read(conf + "folder.png"),
           QByteArray::fromStdString(novu::shell::EmbeddedImage("folder.png")));
  QCOMPARE(Read(conf + "error.log"), QByteArray("error: old line\n"));
}

const char* const kLogLine = R"(^error: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^ /]+:\d+: )";

void StartupTest::fatalFailureShowsABox_data() {
  QTest::addColumn<QString>("mode");
  QTest::addColumn<QString>("settings");    // settings.ini's bytes; "" for none
  QTest::addColumn<bool>("folderIsAFile");  // the configuration folder is a plain file
  QTest::addColumn<QStringList>("inBox");   // texts the box holds; %1 is CONFDIR
  QTest::addColumn<QString>("logMessage");  // pattern of the log's one line while the box
                                            // is up, after its prefix; "" for no log

  const QString bad = "bad line format: missing '='";
  QTest::newRow("an empty line in the settings")
      << "fatal"
      << "a=1\n\nb=2\n"
      << false << QStringList{"%1settings.ini", "La línea 2", "Causa: " + bad}
      << QRegularExpression::escape(bad);
  QTest::newRow("a configuration folder that is a file")
      << "fatal"
      << "" << true
      << QStringList{"registro de errores:\n%1error.log\n", "Causa: open %1error.log: "} << "";
  QTest::newRow("settings that cannot be saved at exit")
      << "unsaveable"
      << "" << false << QStringList{"No se pudo guardar", "%1settings.ini\n", "Causa: "}
      << ".*settings\\.ini.*";
}

void StartupTest::fatalFailureShowsABox() {
  QFETCH(QString, mode);
  QFETCH(QString, settings);
  QFETCH(bool, folderIsAFile);
  QFETCH(QStringList, inBox);
  QFETCH(QString, logMessage);
  QTemporaryDir tmp;
  const QString conf = ConfDirIn(tmp.path());
  if (!settings.isEmpty()) WriteBytes(conf + "settings.ini", settings.toUtf8());
  if (folderIsAFile) WriteBytes(conf.chopped(1), "x");
  const QString report = tmp.path() + "/box.json";

  const Outcome o = RunChild({mode, report}, tmp.path());
  QVERIFY2(!o.crashed, o.stderrText.constData());
  QCOMPARE(o.exitCode, 1);
  const QJsonObject box = QJsonDocument::fromJson(Read(report)).object();
  QVERIFY2(!box.isEmpty(), o.stderrText.constData());
  QCOMPARE(box["title"].toString(), QString("NOVU Dórvel - Subida Masiva de CFDI"));
  QVERIFY(box["critical"].toBool());
  QVERIFY(box["modal"].toBool());
  QVERIFY(box["plain"].toBool());
  const QString text = box["text"].toString();
  for (const QString& want : inBox) {
    QVERIFY2(text.contains(want.arg(conf)), qPrintable(want.arg(conf) + " not in:\n" + text));
  }

  // The log line was written before the box came up, and is the only one.
  const QString log = box["log"].toString();
  if (logMessage.isEmpty()) {
    QCOMPARE(log, QString());
    QVERIFY2(o.stderrText.contains("Failed to open log file open " + conf.toUtf8() + "error.log"),
             o.stderrText.constData());
  } else {
    QCOMPARE(log.count('\n'), 1);
    QVERIFY2(QRegularExpression(kLogLine + logMessage + "\n$").match(log).hasMatch(),
             qPrintable(log));
    QCOMPARE(QString::fromUtf8(Read(conf + "error.log")), log);
  }
  // A file that was not loaded is never written over.
  if (!settings.isEmpty()) QCOMPARE(Read(conf + "settings.ini"), settings.toUtf8());
}

void StartupTest::noDisplayWritesToStderr_data() {
  QTest::addColumn<int>("screen");
  QTest::addColumn<bool>("brokenSettings");
  QTest::newRow("broken settings, no display named") << int(Screen::None) << true;
  QTest::newRow("broken settings, display unreachable") << int(Screen::Unreachable) << true;
  QTest::newRow("sound settings, no display named") << int(Screen::None) << false;
}

void StartupTest::noDisplayWritesToStderr() {
  // The shipped program, where no box can be shown: it must neither hang on
  // one nor abort, and stderr says why it stopped.
  QFETCH(int, screen);
  QFETCH(bool, brokenSettings);
  QTemporaryDir tmp;
  const QString conf = ConfDirIn(tmp.path());
  if (brokenSettings) WriteBytes(conf + "settings.ini", "\n");
  const Outcome o = RunProcess(DORVEL_UPLOADER, {}, tmp.path(), Screen(screen));
  QVERIFY2(!o.crashed, o.stderrText.constData());
  QCOMPARE(o.exitCode, 1);
  const QString err = QString::fromUtf8(o.stderrText);
  const QString log = QString::fromUtf8(Read(conf + "error.log"));
  // One entry; the toolkit's own message runs over several lines.
  QCOMPARE(log.count(QRegularExpression("^error: ", QRegularExpression::MultilineOption)), 1);
  if (brokenSettings) {
    QVERIFY2(QRegularExpression(kLogLine + QString("bad line format: missing '='"))
                 .match(log)
                 .hasMatch(),
             qPrintable(log));
    QVERIFY2(err.contains("No se pudo leer el archivo de configuración:\n" + conf + "settings.ini"),
             qPrintable(err));
    QCOMPARE(Read(conf + "settings.ini"), QByteArray("\n"));
  } else {
    // The toolkit's own words, in the log and on stderr.
    QVERIFY2(QRegularExpression(kLogLine).match(log).hasMatch(), qPrintable(log));
    QVERIFY2(err.contains("platform plugin"), qPrintable(err));
    QVERIFY(!QFile::exists(conf + "settings.ini"));
  }
}

void StartupTest::settingsRoundTrip() {
  QTemporaryDir tmp;
  const QString conf = ConfDirIn(tmp.path());
  WriteBytes(conf + "settings.ini", "b = 2\na=1\n");
  const Outcome o = RunChild({"close"}, tmp.path());
  QVERIFY2(!o.crashed && o.exitCode == 0, o.stderrText.constData());
  QCOMPARE(Read(conf + "settings.ini"), QByteArray("a=1\r\nb=2\r\n"));
}

void StartupTest::closeWhileScanning() {
  QTemporaryDir tmp;
  const QString folder = tmp.path() + "/muchos";
  for (int i = 0; i < 4000; ++i)
    WriteFile(QString("%1/d%2/f%3.xml").arg(folder).arg(i % 40).arg(i), 1);
  const Outcome o = RunChild({"scan-close", folder}, tmp.path());
  QVERIFY2(!o.crashed && o.exitCode == 0, o.stderrText.constData());
  // The folder typed is kept for the next start; no e-mail was typed.
  QCOMPARE(Read(ConfDirIn(tmp.path()) + "settings.ini"), "carpeta=" + folder.toUtf8() + "\r\n");
}

void StartupTest::closeWhileUploading() {
  QTemporaryDir tmp;
  const QString demo = tmp.path() + "/demo";
  QVERIFY(novu::testing::MakeDemoFolder(demo));
  // Every upload is held until the file "released" appears in the service's
  // folder (named in full: the service's working folder is no promise). The
  // child closes the window during the upload, answers the question, and
  // lets the upload go.
  const QString serverDir = tmp.path() + "/server";
  auto server = novu::testing::StartDemoServer(serverDir, {"--hold-file", serverDir + "/released"});
  QVERIFY(server.Ok());

  const Outcome o = RunChild(
      {"upload-close", demo, QString::fromStdString(server.Url()), serverDir + "/server.log"},
      tmp.path());
  // The service ends only when no request is in progress: let the held one go.
  std::ofstream(novu::testing::U8Path((serverDir + "/released").toStdString()));
  server.Stop();
  QVERIFY2(!o.crashed && o.exitCode == 0, o.stderrText.constData());
  QVERIFY2(o.millis < 20000, qPrintable(QString::number(o.millis)));
  // The e-mail and the folder are kept for the next start; the password never.
  const QByteArray settings = Read(ConfDirIn(tmp.path()) + "settings.ini");
  QVERIFY2(settings.contains("correo=demo@novu.mx\r\n"), settings.constData());
  QVERIFY2(settings.contains("carpeta=" + demo.toUtf8() + "\r\n"), settings.constData());
  QVERIFY2(!settings.contains("demo1234"), settings.constData());
  // The upload in flight was cut off by the cancel, not waited for: the
  // journal, which the run still closed, holds nothing of it.
  auto journal =
      novu::journal::Journal::OpenToRead((ConfDirIn(tmp.path()) + "uploads.db").toStdString());
  QVERIFY2(!journal.err, journal.err.Text().c_str());
  const auto entries = journal.value->History({});
  QVERIFY(!entries.err);
  QVERIFY(entries.value.empty());
}

void StartupTest::dialogsInSpanish() {
  QTemporaryDir tmp;
  const Outcome o = RunChild({"dialogs"}, tmp.path());
  QVERIFY2(!o.crashed && o.exitCode == 0, o.stderrText.constData());
  const QStringList seen = QString::fromUtf8(o.stderrText).split('\n');
  // The about box's button, then the folder dialog's own words, then the
  // export's save dialog's.
  for (const char* spanish : {"button: Aceptar", "label: Ver en:", "button: &Seleccionar",
                              "button: Cancelar", "button: &Guardar", "label: &Nombre de archivo:",
                              "label: &Carpeta:", "label: &Tipo de archivo:"}) {
    QVERIFY2(seen.contains(spanish), qPrintable(spanish + QString(" not in:\n") + seen.join('\n')));
  }
  // Mexican words: a file is an "archivo", never a "fichero".
  for (const QString& text : seen)
    QVERIFY2(!text.contains("fichero", Qt::CaseInsensitive), qPrintable(text));
  for (const char* english : {"button: &OK", "button: OK", "label: Look in:", "button: Cancel",
                              "button: &Choose", "button: &Save", "label: File &name:"}) {
    QVERIFY2(!seen.contains(english), english);
  }
}

void StartupTest::translationBesideTheProgram() {
  // A deployed build carries the file in a "translations" folder of its own.
  QTemporaryDir tmp;
  const QString deployed = tmp.path() + "/translations";
  QVERIFY(QDir().mkpath(deployed));
  QVERIFY(!novu::app::InstallQtSpanish(*QCoreApplication::instance(),
                                       {tmp.path() + "/nada", deployed}));
  const QString system = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_es.qm";
  QVERIFY2(QFile::copy(system, deployed + "/qtbase_es.qm"), qPrintable(system));
  QVERIFY(
      novu::app::InstallQtSpanish(*QCoreApplication::instance(), {tmp.path() + "/nada", deployed}));
  QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Cancelar"));
  // The build puts one beside the program, where start-up looks first.
  QCOMPARE(novu::app::SpanishTranslationFolders().front(),
           QCoreApplication::applicationDirPath() + "/translations");
  QVERIFY(QFile::exists(QFileInfo(QStringLiteral(DORVEL_UPLOADER)).absolutePath() +
                        "/translations/qtbase_es.qm"));
}

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--startup-child") == 0) {
    plan.mode = QString::fromLocal8Bit(argv[2]);
    if (argc >= 4) plan.folder = QString::fromLocal8Bit(argv[3]);
    if (argc >= 5) plan.server = QString::fromLocal8Bit(argv[4]);
    if (argc >= 6) plan.serverLog = QString::fromLocal8Bit(argv[5]);
    // The service on this machine, named as a user names one to the program.
    if (!plan.server.isEmpty()) qputenv("NOVU_DORVEL_SERVER", plan.server.toLocal8Bit());
    qAddPreRoutine(ArmChild);
    novu::app::Run(argc, argv);
  }
  QApplication app(argc, argv);
  StartupTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "gui_startup_test.moc"
