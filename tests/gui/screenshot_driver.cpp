// Drives the real application through a demo upload and photographs the
// screen when the run has ended. Used by scripts/screenshot.sh under Xvfb:
//   gui_screenshot_driver SERVER_URL DEMO_DIR OUTPUT.png WIDTHxHEIGHT
// The application's own start-up runs unchanged; this only points the API
// client at the given service and works the widgets like a user would.

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "api/dorvel.h"
#include "app/startup.h"
#include "gui/mainwindow.h"
#include "support/widgets.h"

namespace {

using novu::testing::Find;

QString server, folder, output;
QSize screen;

void Fail(const char* what) {
  std::fprintf(stderr, "screenshot: %s\n", what);
  std::_Exit(2);
}

class Driver : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && !window_) {
      if (auto* w = qobject_cast<novu::gui::MainWindow*>(watched)) {
        window_ = w;
        QTimer::singleShot(0, this, [this] { Work(); });
      }
    }
    return false;
  }

 private:
  void Work() {
    window_->move(0, 0);
    window_->resize(screen);
    auto* le = Find<QLineEdit>(window_, "le");
    le->setText(folder);
    QTest::keyClick(le, Qt::Key_Return);
    if (!QTest::qWaitFor([this] { return window_->ScansPending() == 0; }, 30000)) Fail("scan hung");
    QTest::keyClicks(Find<QLineEdit>(window_, "correo"), "demo@novu.mx");
    QTest::keyClicks(Find<QLineEdit>(window_, "password"), "demo1234");
    Find<QPushButton>(window_, "pblogin")->click();
    if (!QTest::qWaitFor([this] { return !window_->UploadRunning(); }, 120000)) Fail("upload hung");
    QTest::qWait(800);  // let the last repaint reach the X server
    if (QProcess::execute("import", {"-window", "root", output}) != 0) Fail("import failed");
    window_->close();
  }

  novu::gui::MainWindow* window_ = nullptr;
};

void Arm() {
  novu::api::SetServer(server.toStdString());
  QCoreApplication::instance()->installEventFilter(new Driver);
}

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
  qAddPreRoutine(Arm);
  int qtArgc = 1;  // the remaining arguments are ours, not the toolkit's
  novu::app::Run(qtArgc, argv);
}
