// The window's upload run over a folder, as a user starts it: the folder is
// listed, the credentials typed and "Subir a Dorvel" clicked. Prints the
// milliseconds from the click until the run has ended (login, every batch,
// the end-of-run sweep and the final texts) and the window has painted it.
// Usage: bench_gui_run SERVER_URL FOLDER   (run offscreen)

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "api/dorvel.h"
#include "gui/mainwindow.h"
#include "shown_window.h"

using namespace novu::gui;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_gui_run SERVER_URL FOLDER\n");
    return 2;
  }
  novu::api::SetServer(argv[1]);
  QTemporaryDir tmp;
  ShownWindow shown(tmp.path());
  if (!shown.shown) return 1;
  MainWindow& window = *shown.window;

  auto* le = window.findChild<QLineEdit*>("le");
  le->setText(QString::fromLocal8Bit(argv[2]));
  QTest::keyClick(le, Qt::Key_Return);
  if (!QTest::qWaitFor([&] { return window.ScansPending() == 0; }, 60000)) return 1;
  const int rows = static_cast<int>(window.Model().size());
  QTest::keyClicks(window.findChild<QLineEdit*>("correo"), "demo@novu.mx");
  QTest::keyClicks(window.findChild<QLineEdit*>("password"), "demo1234");
  QCoreApplication::processEvents();

  // A message box would wait for a user: report it and give up.
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      std::fprintf(stderr, "bench_gui_run: %s\n", qPrintable(box->text()));
      std::_Exit(1);
    }
  });
  watchdog.start(50);

  QElapsedTimer t;
  t.start();
  QTest::mouseClick(window.findChild<QPushButton*>("pblogin"), Qt::LeftButton);
  {
    // The window's own event loop, as in the application, checked a few
    // hundred times a second; a busy loop would take a core from the run.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!window.UploadRunning()) loop.quit();
    });
    poll.start(3);
    loop.exec();
  }
  QCoreApplication::processEvents();  // the last repaint
  const qint64 ms = t.elapsed();

  int uploaded = 0;
  for (const auto& r : window.Model()) uploaded += r->Uploaded() ? 1 : 0;
  const int value = window.findChild<QProgressBar*>("progressbar")->value();
  if (uploaded != rows || value != rows) {
    std::fprintf(stderr, "bench_gui_run: %d of %d rows uploaded, bar at %d\n", uploaded, rows,
                 value);
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(ms));
  std::fflush(stdout);
  return 0;
}
