// The window's upload run over a folder, as a user starts it: the folder is
// listed, the credentials typed and "Subir a Dorvel" clicked. Prints three
// figures in milliseconds: the wall time from the click until the run has
// ended (login, every batch, the end-of-run sweep and the final texts) and
// the window has painted it; the CPU time (user + system) of the whole
// process, start-up and scan included; and the CPU time of the run alone.
// Usage: bench_gui_run SERVER_URL FOLDER   (on any Qt platform)

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "api/dorvel.h"
#include "gui/mainwindow.h"
#include "shown_window.h"

using namespace novu::gui;

namespace {

// User and system time of every thread of the process so far.
long long CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000LL +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_gui_run SERVER_URL FOLDER\n");
    return 2;
  }
  QTemporaryDir tmp;
  ShownWindow shown(tmp.path(), argv[1]);
  if (!shown.shown) return 1;
  MainWindow& window = *shown.window;

  auto* le = window.findChild<QLineEdit*>("le");
  le->setText(QString::fromLocal8Bit(argv[2]));
  QTest::keyClick(le, Qt::Key_Return);
  if (!QTest::qWaitFor([&] { return window.ScansPending() == 0; }, 60000)) return 1;
  const int rows = static_cast<int>(window.Rows().size());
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

  const long long cpuAtClick = CpuMs();
  QElapsedTimer t;
  t.start();
  QTest::mouseClick(window.findChild<QPushButton*>("pblogin"), Qt::LeftButton);
  {
    // The window's own event loop, as in the application, checked a hundred
    // times a second: a busy loop would take a core from the run, and every
    // check wakes the window thread, whose CPU time is measured with the
    // window's. The end is then known within a thousandth of a run's time.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!window.UploadRunning()) loop.quit();
    });
    poll.start(10);
    loop.exec();
  }
  QCoreApplication::processEvents();  // the last repaint
  const qint64 ms = t.elapsed();
  const long long cpu = CpuMs();

  int uploaded = 0;
  for (const auto& r : window.Rows()) uploaded += r->Uploaded() ? 1 : 0;
  const int value = window.findChild<QProgressBar*>("progressbar")->value();
  if (uploaded != rows || value != rows) {
    std::fprintf(stderr, "bench_gui_run: %d of %d rows uploaded, bar at %d\n", uploaded, rows,
                 value);
    return 1;
  }
  std::printf("%lld %lld %lld\n", static_cast<long long>(ms), cpu, cpu - cpuAtClick);
  std::fflush(stdout);
  return 0;
}
