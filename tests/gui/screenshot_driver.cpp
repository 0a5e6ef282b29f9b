// Drives the real application through a demo upload and photographs the
// screen when the run has ended. Used by scripts/screenshot.sh under Xvfb:
//   gui_screenshot_driver SERVER_URL DEMO_DIR OUTPUT.png WIDTHxHEIGHT
// The application's own start-up runs unchanged; this only points it at the
// given service, through a relay of its own on this machine (named in
// NOVU_DORVEL_SERVER, as a user would name a service here), and works the
// widgets like a user would.
// With NOVU_SHOTS_DIR set it also photographs the states on the way there
// into that folder: the empty window, the scanned folder, a refused login's
// box, the end of the run with the table showing only "No son CFDI" and only
// "Con error", the about box, the question on closing during a run, a run
// cancelled at once, and the box of a service that cannot be reached.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/startup.h"
#include "gui/mainwindow.h"
#include "support/raw_server.h"
#include "support/widgets.h"
#include "support/window.h"

namespace {

using novu::testing::Find;

QString server, folder, output, shots;
QSize screen;
// Carries the application's requests to the service; closed, it leaves the
// application a service that cannot be reached.
std::unique_ptr<novu::testing::RawServer> relay;

void Fail(const char* what) {
  std::fprintf(stderr, "screenshot: %s\n", what);
  std::_Exit(2);
}

void Shoot(const QString& path) {
  QTest::qWait(800);  // let the last repaint reach the X server
  if (QProcess::execute("import", {"-window", "root", path}) != 0) Fail("import failed");
}

// A state on the way, when the states are asked for.
void Shot(const char* name) {
  if (!shots.isEmpty()) Shoot(QDir(shots).filePath(QString::fromUtf8(name)));
}

class Driver : public novu::testing::MainWindowDriver {
 private:
  void Drive() override {
    window_->move(0, 0);
    window_->resize(screen);
    Shot("1-inicio.png");
    auto* le = Find<QLineEdit>(window_, "le");
    le->setText(folder);
    QTest::keyClick(le, Qt::Key_Return);
    if (!QTest::qWaitFor([this] { return window_->ScansPending() == 0; }, 30000)) Fail("scan hung");
    Shot("2-carpeta.png");
    QTest::keyClicks(Find<QLineEdit>(window_, "correo"), "demo@novu.mx");
    auto* password = Find<QLineEdit>(window_, "password");
    if (!shots.isEmpty()) {
      QTest::keyClicks(password, "otra-clave");
      const auto watch = novu::testing::WhenModal([](QWidget* box) {
        Shot("3-error-login.png");
        if (!novu::testing::AnswerBox(box)) Fail("the login's box has no button");
      });
      Find<QPushButton>(window_, "pblogin")->click();
      // The login runs off the window thread: its box comes a moment later.
      if (!QTest::qWaitFor([&] { return watch.Handled() && !window_->UploadRunning(); }, 60000))
        Fail("a refused login showed no box");
      password->clear();
    }
    QTest::keyClicks(password, "demo1234");
    Find<QPushButton>(window_, "pblogin")->click();
    if (!QTest::qWaitFor([this] { return !window_->UploadRunning(); }, 120000)) Fail("upload hung");
    Shoot(output);
    if (!shots.isEmpty()) {
      Find<QComboBox>(window_, "mostrar")->setCurrentText("No son CFDI");
      Shot("5-no-son-cfdi.png");
      Find<QComboBox>(window_, "mostrar")->setCurrentText("Con error");
      Shot("5-con-error.png");
      Find<QComboBox>(window_, "mostrar")->setCurrentText("Todos");
      {
        const auto about = novu::testing::WhenModal([](QWidget* box) {
          Shot("8-acerca-de.png");
          if (!novu::testing::AnswerBox(box)) Fail("the about box has no button");
        });
        QAction* action = nullptr;
        for (QAction* a : window_->findChildren<QAction*>()) {
          if (a->text() == "Acerca de") action = a;
        }
        if (!action) Fail("no \"Acerca de\" in the menus");
        action->trigger();
        if (!about.Handled()) Fail("\"Acerca de\" showed no box");
      }
      {
        // Closing while the run logs in asks; "No" keeps the run and the window.
        const auto question = novu::testing::WhenModal([](QWidget* box) {
          Shot("9-cerrar-en-curso.png");
          if (!novu::testing::AnswerBox(box, QMessageBox::NoRole))
            Fail("the closing question has no button to stay");
        });
        Find<QPushButton>(window_, "pblogin")->click();
        window_->close();
        if (!question.Handled()) Fail("closing during a run asked nothing");
        if (!QTest::qWaitFor([this] { return !window_->UploadRunning(); }, 120000))
          Fail("the upload after the closing question hung");
      }
      // Cancelled before the run's first file: every row says so.
      Find<QPushButton>(window_, "pblogin")->click();
      novu::testing::Button(window_, "Cancelar")->click();
      if (!QTest::qWaitFor([this] { return !window_->UploadRunning(); }, 120000))
        Fail("the cancelled upload hung");
      Shot("6-cancelado.png");
      // Nothing listens there.
      relay.reset();
      const auto watch = novu::testing::WhenModal([](QWidget* box) {
        Shot("7-sin-servicio.png");
        if (!novu::testing::AnswerBox(box)) Fail("the login's box has no button");
      });
      Find<QPushButton>(window_, "pblogin")->click();
      if (!QTest::qWaitFor([&] { return watch.Handled() && !window_->UploadRunning(); }, 60000))
        Fail("a service out of reach showed no box");
    }
    window_->close();
  }
};

void Arm() { QCoreApplication::instance()->installEventFilter(new Driver); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s SERVER_URL DEMO_DIR OUTPUT.png WIDTHxHEIGHT\n", argv[0]);
    return 2;
  }
  server = QString::fromLocal8Bit(argv[1]);
  folder = QString::fromLocal8Bit(argv[2]);
  output = QString::fromLocal8Bit(argv[3]);
  const QStringList wh = QString::fromLocal8Bit(argv[4]).split('x');
  screen = QSize(wh.value(0).toInt(), wh.value(1).toInt());
  shots = QString::fromLocal8Bit(qgetenv("NOVU_SHOTS_DIR"));
  const int port = server.section(':', -1).toInt();
  relay = std::make_unique<novu::testing::RawServer>(
      [port](const novu::testing::RawRequest& r, novu::testing::RawConn& c) {
        novu::testing::PassOn(port, r, c);
      });
  qputenv("NOVU_DORVEL_SERVER", QByteArray::fromStdString(relay->base()));
  qAddPreRoutine(Arm);
  int qtArgc = 1;  // the remaining arguments are ours, not the toolkit's
  novu::app::Run(qtArgc, argv);
}
